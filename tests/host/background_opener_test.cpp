/*
 * Tests BackgroundOpener, which takes an open function, runs each request away from the calling
 * thread and reports every result through a callback. SlowSystem stands in for that function: each
 * call blocks until release() and counts how many calls overlap, and each address and answer is
 * recorded. One mutex guards all of this, and one condition variable is signalled on release and
 * on every answer. The tests check that open returns at once and that requests run one at a time
 * in the order asked. They also check that stop opens what was queued and then refuses new
 * requests, and that a throwing function is answered false.
 */
#include "framework/services/background_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvandel {
namespace {

using namespace std::chrono_literals;

// An opener that holds every address until released, and records what it was given.
struct SlowSystem {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int busy = 0;
    int most_at_once = 0;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, bool>> answers;

    BackgroundOpener::Open opener() {
        // Waits under the mutex, which the wait gives up meanwhile, until release or 5 s pass.
        // busy and most_at_once record overlapping calls. The result is false for any address
        // containing "nohandler".
        return [this](const std::string& address) {
            std::unique_lock lock(mutex);
            most_at_once = std::max(most_at_once, ++busy);
            changed.wait_for(lock, 5s, [this] { return released; });
            --busy;
            opened.push_back(address);
            return address.find("nohandler") == std::string::npos;
        };
    }
    std::function<void(bool)> answer(std::string address) {
        // The address is captured by value, so each callback records the address it was made for.
        return [this, address](bool ok) {
            std::lock_guard lock(mutex);
            answers.emplace_back(address, ok);
            changed.notify_all();
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // True once at least count answers have arrived, false if 5 s pass first.
    bool wait_answers(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return answers.size() >= count; });
    }
};

TEST(BackgroundOpener, ReturnsAtOnceAndAnswersOnceTheHandlerStarted) {
    SlowSystem system;
    BackgroundOpener opener(system.opener());
    const std::vector<std::string> addresses = {"https://meet.google.com/abc-defg-hij", "https://nohandler.example/",
                                                "https://zoom.us/j/1"};

    const auto started = std::chrono::steady_clock::now();
    for (const std::string& a : addresses) opener.open(a, system.answer(a));
    // All three calls return within 100 ms although the open function is still blocked, so open
    // does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    {
        std::lock_guard lock(system.mutex);
        EXPECT_TRUE(system.answers.empty());
    }

    system.release();
    ASSERT_TRUE(system.wait_answers(addresses.size()));
    std::lock_guard lock(system.mutex);
    // In the order asked, one at a time, each answered with its own result.
    EXPECT_EQ(system.opened, addresses);
    EXPECT_EQ(system.most_at_once, 1);
    EXPECT_EQ(system.answers, (std::vector<std::pair<std::string, bool>>{{addresses[0], true},
                                                                         {addresses[1], false},
                                                                         {addresses[2], true}}));
}

TEST(BackgroundOpener, StopOpensWhatWasAskedThenRefuses) {
    SlowSystem system;
    BackgroundOpener opener(system.opener());
    opener.open("https://a.example/", system.answer("a"));
    opener.open("https://b.example/", system.answer("b"));
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        system.release();
    });
    // stop returns only after a and b are opened, which happens once the releaser thread unblocks
    // them after 100 ms.
    opener.stop();
    releaser.join();
    // Asked after stop, c is never opened and is already answered false when the lock is taken
    // below.
    opener.open("https://c.example/", system.answer("c"));

    std::lock_guard lock(system.mutex);
    EXPECT_EQ(system.opened, (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
    EXPECT_EQ(system.answers, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", true}, {"c", false}}));
}

TEST(BackgroundOpener, AThrowingOpenerAnswersFalseAndTheNextStillOpens) {
    std::vector<std::pair<std::string, bool>> answers;
    std::mutex mutex;
    // The exception is caught and answered false, and the next request still runs. stop waits for
    // both before answers is read.
    BackgroundOpener opener([](const std::string& address) -> bool {
        if (address == "throw") throw std::runtime_error("no");
        return true;
    });
    for (const char* a : {"throw", "fine"}) {
        opener.open(a, [&, a](bool ok) {
            std::lock_guard lock(mutex);
            answers.emplace_back(a, ok);
        });
    }
    opener.stop();
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"throw", false}, {"fine", true}}));
}

}  // namespace
}  // namespace orvandel
