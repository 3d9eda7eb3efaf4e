/*
 * Tests how handle_command routes host commands by name, using a Harness that wires a
 * CommandEnvironment to a fake overlay window, a shared OverlayState, a recorded worker queue and
 * recorded downloads. Each test calls through Harness::call, then checks the answers gathered by
 * Answers, the state, the fake window's recorded changes and drawn reports, and the queues. The
 * harness only stores worker tasks and download replies, so a test runs them by hand. That lets it
 * check the order: download started, then its reply, then the answer once the queued worker task
 * runs. Parameterized suites cover decoding failures with exact error texts, and names that
 * handle_command must refuse.
 */
#include "commands/handle_command.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_overlay_window.h"
#include "support/answers.h"

namespace orvandel {
namespace {

using nlohmann::json;
using testing::FakeOverlayWindow;

// Collects the answers of one call.
using Answers = testing_support::Answers<>;

// The environment's lambdas capture this, so a Harness is used only where it was built; a copy's
// env would still point at the original's queues.
struct Harness {
    FakeOverlayWindow overlay;
    // Held by shared_ptr so that env.state and the test read and write the same OverlayState.
    std::shared_ptr<OverlayState> state = std::make_shared<OverlayState>();
    // run_on_worker only appends here; nothing runs until a test calls an entry by index.
    std::vector<std::function<void()>> worker_queue;
    // Every argument object handed to fetch_ical, in call order.
    std::vector<json> fetch_arguments;
    // Downloads started and not yet finished: calling one finishes it.
    std::vector<Reply> downloads;
    CommandEnvironment env;

    Harness() {
        env.state = state;
        env.overlay = &overlay;
        // Queuing instead of running lets tests see whether a body answered inline or through a
        // worker.
        env.run_on_worker = [this](std::function<void()> task) { worker_queue.push_back(std::move(task)); };
        // No download happens: the Reply is kept in downloads so the test decides when and how it
        // finishes.
        env.fetch_ical = [this](const json& arguments, Reply answer) {
            fetch_arguments.push_back(arguments);
            downloads.push_back(std::move(answer));
        };
    }

    // The result is handle_command's own: true when a command of that name took the call, even if
    // it then answered an error; false for names no command has.
    bool call(const std::string& name, json arguments, Answers& answers) {
        return handle_command(CommandCall{name, std::move(arguments)}, answers.sink(), env);
    }
};

TEST(HandleCommand, SetFlightActiveRunsInlineAndAnswersNull) {
    Harness h;
    // A non-empty list, so that clearing it on active false is observable.
    h.state->click_rects = {{1, 2, 3, 4}};
    Answers answers;

    // The answer arrives before call returns, with no worker task queued, so this command runs on
    // the caller's thread.
    EXPECT_TRUE(h.call("set_flight_active", {{"active", false}}, answers));

    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_TRUE(answers.received[0].ok());
    EXPECT_TRUE(answers.received[0].value().is_null());
    EXPECT_TRUE(h.state->click_rects.empty());
    EXPECT_EQ(h.overlay.changes(), std::vector<std::string>{"click_through on"});
    EXPECT_TRUE(h.worker_queue.empty());
}

// Only the flag is checked here; the false case above covers clearing and click-through.
TEST(HandleCommand, SetFlightActiveTrueSetsTheFlag) {
    Harness h;
    Answers answers;

    EXPECT_TRUE(h.call("set_flight_active", {{"active", true}}, answers));

    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_TRUE(answers.received[0].ok());
    EXPECT_TRUE(h.state->flight_active.load());
}

TEST(HandleCommand, SetFlightActiveWithoutOverlayWindowOnlySetsTheFlag) {
    Harness h;
    // With no window the body still clears the clickable rectangles but records no window change.
    h.overlay.change([](FakeOverlayWindow::Setup& s) { s.exists = false; });
    h.state->click_rects = {{1, 2, 3, 4}};
    Answers answers;

    EXPECT_TRUE(h.call("set_flight_active", {{"active", false}}, answers));

    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_TRUE(answers.received[0].ok());
    EXPECT_TRUE(h.state->click_rects.empty());
    EXPECT_TRUE(h.overlay.changes().empty());
}

// name labels the instance in test output; error is compared as an exact string.
struct RejectedCase {
    std::string name;
    std::string command;
    json arguments;
    std::string error;
};

// Makes gtest print the case name instead of the struct's raw bytes when a case fails.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class HandleCommandRejects : public ::testing::TestWithParam<RejectedCase> {};

// A decoding failure answers the error, and the body leaves the state and the window alone.
TEST_P(HandleCommandRejects, AnswersTheErrorAndChangesNothing) {
    const RejectedCase& c = GetParam();
    Harness h;
    // Non-default state and flag, so any write by a body that should not have run would show.
    const std::vector<ClickRect> old = {{1, 2, 3, 4}};
    h.state->click_rects = old;
    h.state->flight_active = true;
    Answers answers;

    // Still true: a failed decode is answered by the command that took the call, not refused.
    EXPECT_TRUE(h.call(c.command, c.arguments, answers));

    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_FALSE(answers.received[0].ok());
    EXPECT_EQ(answers.received[0].error(), c.error);
    EXPECT_EQ(h.state->click_rects, old);
    EXPECT_TRUE(h.state->flight_active.load());
    EXPECT_TRUE(h.overlay.changes().empty());
    EXPECT_TRUE(h.overlay.drawn_reports().empty());
}

// Every error reads "invalid args `key` for command `name`: " followed by the decoder's detail.
// rects_bad_after_good shows that one bad entry rejects the whole list: the valid [5, 5, 5, 5]
// before it is not stored. The last argument names each instance by param.name, so names must be
// unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Decoding, HandleCommandRejects,
    ::testing::Values(RejectedCase{"active_absent", "set_flight_active", json::object(),
                                   "invalid args `active` for command `set_flight_active`: "
                                   "command set_flight_active missing required key active"},
                      RejectedCase{"active_a_number",
                                   "set_flight_active",
                                   {{"active", 0}},
                                   "invalid args `active` for command `set_flight_active`: "
                                   "invalid type: integer `0`, expected a boolean"},
                      RejectedCase{"rects_three_numbers",
                                   "set_click_rects",
                                   {{"rects", {{1, 2, 3}}}},
                                   "invalid args `rects` for command `set_click_rects`: "
                                   "invalid length 3, expected struct ClickRect with 4 elements"},
                      RejectedCase{"rects_bad_after_good", "set_click_rects",
                                   json::parse(R"({"rects": [[5, 5, 5, 5], {"x": 1}]})"),
                                   "invalid args `rects` for command `set_click_rects`: missing field `y`"},
                      RejectedCase{"drawn_rects_absent", "set_drawn_rects", json::object(),
                                   "invalid args `rects` for command `set_drawn_rects`: "
                                   "command set_drawn_rects missing required key rects"},
                      RejectedCase{"drawn_rects_a_map",
                                   "set_drawn_rects",
                                   {{"rects", {{"x", 1}}}},
                                   "invalid args `rects` for command `set_drawn_rects`: "
                                   "invalid type: map, expected a sequence"},
                      RejectedCase{"drawn_rects_five_numbers",
                                   "set_drawn_rects",
                                   {{"rects", {{1, 2, 3, 4, 5}}}},
                                   "invalid args `rects` for command `set_drawn_rects`: "
                                   "invalid length 5, expected fewer elements in array"}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

// Both encodings are accepted, a four-number array [x, y, w, h] and an object with x, y, w, h, and
// list order is kept. The old {9, 9, 9, 9} is replaced, not appended to.
TEST(HandleCommand, SetClickRectsReplacesTheListAndAnswersNull) {
    Harness h;
    h.state->click_rects = {{9, 9, 9, 9}};
    Answers answers;

    EXPECT_TRUE(h.call("set_click_rects",
                       json::parse(R"({"rects": [[10, 20, 30, 40], {"x": 1, "y": 2, "w": 3, "h": 4}]})"), answers));

    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_TRUE(answers.received[0].ok());
    EXPECT_TRUE(answers.received[0].value().is_null());
    EXPECT_EQ(h.state->click_rects, (std::vector<ClickRect>{{10, 20, 30, 40}, {1, 2, 3, 4}}));
    EXPECT_TRUE(h.overlay.changes().empty());
}

// Each pass builds a fresh Harness, so the window's translucency is the only thing that differs
// between the two runs.
TEST(HandleCommand, SetDrawnRectsShowsThemAndAnswersWhetherTheDesktopShowsThroughTheOverlay) {
    for (const bool translucent : {true, false}) {
        Harness h;
        h.overlay.change([translucent](FakeOverlayWindow::Setup& s) { s.translucent = translucent; });
        h.state->flight_active = true;
        h.state->click_rects = {{9, 9, 9, 9}};
        Answers answers;

        EXPECT_TRUE(h.call("set_drawn_rects",
                           json::parse(R"({"rects": [[10, 20, 30, 40], {"x": 1, "y": 2, "w": 3, "h": 4}]})"), answers));

        ASSERT_EQ(answers.received.size(), 1u);
        ASSERT_TRUE(answers.received[0].ok());
        EXPECT_EQ(answers.received[0].value(), (json{{"translucent", translucent}}));
        // With the clickable rectangles, which the overlay must show to take their clicks.
        EXPECT_EQ(h.overlay.drawn_reports(),
                  (std::vector<std::vector<ClickRect>>{{{9, 9, 9, 9}, {10, 20, 30, 40}, {1, 2, 3, 4}}}));
        // The clickable rectangles and click-through are left as they were.
        EXPECT_EQ(h.state->click_rects, (std::vector<ClickRect>{{9, 9, 9, 9}}));
        EXPECT_TRUE(h.overlay.changes().empty());
    }
}

// A non-translucent window during a flight gets a report when the clickable list changes: the new
// clickable rectangle {10, 20, 30, 40} first, then the stored drawn {100, 100, 50, 50}, the same
// order set_drawn_rects uses.
TEST(HandleCommand, SetClickRectsDuringAFlightShowsThemWhereTheDesktopCannotShowThrough) {
    Harness h;
    h.overlay.change([](FakeOverlayWindow::Setup& s) { s.translucent = false; });
    h.state->flight_active = true;
    h.state->drawn_rects = {{100, 100, 50, 50}};
    Answers answers;

    EXPECT_TRUE(h.call("set_click_rects", json::parse(R"({"rects": [[10, 20, 30, 40]]})"), answers));

    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_TRUE(answers.received[0].value().is_null());
    EXPECT_EQ(h.overlay.drawn_reports(), (std::vector<std::vector<ClickRect>>{{{10, 20, 30, 40}, {100, 100, 50, 50}}}));
    EXPECT_TRUE(h.overlay.changes().empty());
}

TEST(HandleCommand, FetchIcalStartsTheDownloadAndAnswersFromTheWorker) {
    Harness h;
    Answers answers;
    // The URL is not checked by the handler; it only has to reach fetch_ical unchanged.
    const json arguments = {{"url", "https://example.invalid/calendar.ics"}};

    EXPECT_TRUE(h.call("fetch_ical", arguments, answers));

    // Started, not waited for, and no worker held while it runs.
    ASSERT_EQ(h.fetch_arguments.size(), 1u);
    EXPECT_EQ(h.fetch_arguments[0], arguments);
    EXPECT_TRUE(answers.received.empty());
    EXPECT_TRUE(h.worker_queue.empty());

    // Finishing the download by calling its stored Reply with the calendar text.
    h.downloads[0](json("BEGIN:VCALENDAR"));

    // The answer goes to a worker, not straight back from the download's thread.
    EXPECT_TRUE(answers.received.empty());
    ASSERT_EQ(h.worker_queue.size(), 1u);
    // Running the queued task is what delivers the answer to the sink.
    h.worker_queue[0]();

    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_TRUE(answers.received[0].ok());
    EXPECT_EQ(answers.received[0].value(), json("BEGIN:VCALENDAR"));
}

TEST(HandleCommand, FetchIcalErrorReachesThePageAsItComes) {
    Harness h;
    Answers answers;

    // Even an empty argument object starts a download; the handler does not decode a URL itself.
    EXPECT_TRUE(h.call("fetch_ical", json::object(), answers));
    ASSERT_EQ(h.downloads.size(), 1u);
    // The error text reaches the sink as it was, with no "invalid args" prefix added.
    h.downloads[0](make_error("download failed"));
    ASSERT_EQ(h.worker_queue.size(), 1u);
    h.worker_queue[0]();

    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_FALSE(answers.received[0].ok());
    EXPECT_EQ(answers.received[0].error(), "download failed");
}

// The download and its answer outlive the call object and the environment they came from.
TEST(HandleCommand, FetchIcalTaskOwnsWhatItNeeds) {
    // Declared outside the block so they outlive the Harness, its environment and the call.
    std::vector<std::function<void()>> queue;
    std::vector<Reply> downloads;
    std::optional<Result<json>> answer;
    {
        Harness h;
        // These replacements capture only the outer locals, so nothing they use dies with h.
        h.env.run_on_worker = [&queue](std::function<void()> task) { queue.push_back(std::move(task)); };
        h.env.fetch_ical = [&downloads](const json&, Reply done) { downloads.push_back(std::move(done)); };
        CommandCall call{"fetch_ical", {{"url", "https://a.invalid/x.ics"}}};
        // A plain lambda as sink, with no Answers object, so the pending answer keeps nothing of
        // the test's scope.
        EXPECT_TRUE(handle_command(
            call, [&answer](Result<json> r) { answer.emplace(std::move(r)); }, h.env));
    }
    ASSERT_EQ(downloads.size(), 1u);
    // Completed after h and call are destroyed; this passes only if the pending work holds its own
    // copies of what it uses.
    downloads[0](json("https://a.invalid/x.ics"));
    ASSERT_EQ(queue.size(), 1u);
    queue[0]();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), json("https://a.invalid/x.ics"));
}

// One row per command: a second row of one name could never be reached, and a command
// without a row would answer "not found".
TEST(HostCommands, EveryCommandHasExactlyOneRow) {
    std::vector<std::string> names;
    for (const HostCommand& command : host_commands()) {
        // A row without a body would take calls it cannot run.
        EXPECT_NE(command.body, nullptr) << command.name;
        names.emplace_back(command.name);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, a repeated name sits next to its twin, and adjacent_find returns end only
    // when no two neighbours are equal.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name stands twice";
    // The exact set of four names, so adding or renaming a command means changing this list.
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"fetch_ical", "set_click_rects", "set_drawn_rects", "set_flight_active"}));
}

// A call reaches the body of the row of its own name, and the texts name that command.
TEST(HostCommands, EachRowRunsItsOwnBody) {
    for (const HostCommand& command : host_commands()) {
        const std::string name(command.name);
        Harness h;
        Answers answers;
        // An empty argument object is wrong for every command but fetch_ical, so each row's reply
        // tells which body ran.
        EXPECT_TRUE(h.call(name, json::object(), answers)) << name;
        // fetch_ical starts its download with the empty object and has not answered yet.
        if (name == "fetch_ical") {
            EXPECT_EQ(h.fetch_arguments, std::vector<json>{json::object()});
            EXPECT_TRUE(answers.received.empty());
            continue;
        }
        EXPECT_TRUE(h.fetch_arguments.empty()) << name;
        ASSERT_EQ(answers.received.size(), 1u) << name;
        ASSERT_FALSE(answers.received[0].ok()) << name;
        // set_flight_active decodes `active` and both rect commands decode `rects`, e.g. "invalid
        // args `rects` for command `set_drawn_rects`: command set_drawn_rects missing required key
        // rects".
        const std::string key = name == "set_flight_active" ? "active" : "rects";
        EXPECT_EQ(answers.received[0].error(), "invalid args `" + key + "` for command `" + name + "`: command " +
                                                   name + " missing required key " + key);
    }
}

class HandleCommandUnknown : public ::testing::TestWithParam<std::string> {};

// An unknown name returns false, answers nothing, queues nothing, starts no download and touches
// neither the state nor the window.
TEST_P(HandleCommandUnknown, NotTakenNotAnsweredNoBodyRuns) {
    Harness h;
    h.state->click_rects = {{1, 2, 3, 4}};
    Answers answers;
    // Arguments that every known command would accept, so only the name can cause the refusal.
    const json arguments = {{"active", false}, {"rects", json::array()}, {"url", "https://a.invalid/"}};

    EXPECT_FALSE(h.call(GetParam(), arguments, answers));

    EXPECT_TRUE(answers.received.empty());
    EXPECT_TRUE(h.worker_queue.empty());
    EXPECT_TRUE(h.fetch_arguments.empty());
    EXPECT_EQ(h.state->click_rects, (std::vector<ClickRect>{{1, 2, 3, 4}}));
    EXPECT_TRUE(h.overlay.changes().empty());
    EXPECT_TRUE(h.overlay.drawn_reports().empty());
}

// Near-misses of real names, with changed case, a dropped or missing letter, a trailing space, and
// the empty string, show that names match exactly, case-sensitively and untrimmed.
INSTANTIATE_TEST_SUITE_P(Names, HandleCommandUnknown,
                         ::testing::Values("Set_flight_active", "SET_CLICK_RECTS", "fetch_iCal", "set_flight_actve",
                                           "set_click_rect", "fetchical", "fetch_ical ", "", "get_settings",
                                           "set_drawn_rect", "Set_drawn_rects"));

}  // namespace
}  // namespace orvandel
