/*
 * Exercises OpenerService, which hands open_url calls to an opener function given at construction
 * and limits them to a list of address patterns. Each call's answer is collected through
 * testing_support::Answers, reduced to "ok" or the error text. One test makes the opener slow to
 * show that call returns before the opener has run and that the answers arrive later, in call
 * order. The other test shows that refused addresses and missing arguments are answered without
 * opening anything.
 */
#include "framework/services/opener_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/answers.h"

namespace orvandel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The answers of the calls, as "ok" or the error text, from whichever thread gives them.
struct Answers : testing_support::Answers<std::string> {
    Answers()
        : testing_support::Answers<std::string>(
              [](const Result<json>& answer) { return answer.ok() ? std::string("ok") : answer.error(); }) {}
};

// Starting a handler is slow on a real desktop; here it takes 400 ms for every address.
constexpr auto kHandlerStart = 400ms;

TEST(OpenerService, OpenUrlReturnsBeforeTheHandlerHasStarted) {
    std::mutex mutex;
    std::vector<std::string> opened;
    OpenerService service(
        [&](const std::string& address) {
            // The sleep comes before recording, so a call that waited for the opener would take at
            // least 400 ms, against the 100 ms allowed below.
            std::this_thread::sleep_for(kHandlerStart);
            std::lock_guard lock(mutex);
            opened.push_back(address);
            // Returning false for this one address is what produces the no-handler error answer.
            return address != "https://nohandler.example/";
        },
        {"https://*"});
    Answers answers;

    struct Case {
        std::string url;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"https://meet.google.com/abc-defg-hij", "ok"},
        {"https://nohandler.example/", "opener.open_url: no handler could open the address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto started = std::chrono::steady_clock::now();
        service.call(ServiceCall{"open_url", json{{"url", c.url}}, nullptr}, answers.sink());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    }

    // Waits because the answers come from whichever thread runs the opener, after call has
    // returned.
    ASSERT_TRUE(answers.wait_for(cases.size()));
    std::lock_guard lock(answers.mutex);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers.received[i], cases[i].answer);
    std::lock_guard opened_lock(mutex);
    // Both addresses reach the opener in call order, including the one it then fails to open.
    EXPECT_EQ(opened, (std::vector<std::string>{cases[0].url, cases[1].url}));
}

TEST(OpenerService, RefusalsAnswerAtOnceWithoutOpening) {
    bool any_opened = false;
    OpenerService service(
        [&](const std::string&) {
            any_opened = true;
            return true;
        },
        {"https://*"});
    Answers answers;
    service.call(ServiceCall{"open_url", json{{"url", "file:///etc/passwd"}}, nullptr}, answers.sink());
    service.call(ServiceCall{"open_url", json::object(), nullptr}, answers.sink());
    // The answers are read without wait_for, so both refusals are expected to be in place once
    // stop returns.
    service.stop();

    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_EQ(answers.received[0], "opener.open_url: file:///etc/passwd is outside the allowed scope");
    // Only checks that a call without a url fails; its text is not fixed.
    EXPECT_NE(answers.received[1], "ok");
    EXPECT_FALSE(any_opened);
}

}  // namespace
}  // namespace orvandel
