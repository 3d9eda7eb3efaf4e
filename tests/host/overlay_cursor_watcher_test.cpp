/*
 * Checks the overlay cursor watcher against a fake window. watch_tick is tested one call at a time
 * through a table of cases and then over sequences of cursor positions, watch_round on a thread of
 * its own for how long it sleeps or ticks, wait_for_flight for a signal sent before the wait, and
 * watch_overlay_cursor as a detached endless loop. Each test builds an OverlayState with a flight
 * flag and click rects, feeds the returned inside flag into the next call, and reads the fake's
 * recorded queries and click-through changes. The expected changes show a switch only when the
 * inside flag flips, and none while it holds.
 */
#include "overlay/overlay_cursor_watcher.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "overlay/overlay_commands.h"
#include "fake_overlay_window.h"

namespace orvandel {
namespace {

using testing::FakeOverlayWindow;
using Changes = std::vector<std::string>;
using Position = std::pair<int32_t, int32_t>;

// Quiet NaN used as a rect coordinate; every comparison with it is false, so the cases expect a
// rect holding it never to contain the cursor.
const double kNaN = std::nan("");

// One watch_tick call. The defaults describe an existing overlay at the origin with scale 1, a
// flight in progress, the cursor outside before and after, and no switch expected.
struct TickCase {
    std::string name;
    std::vector<ClickRect> rects = {};
    std::optional<PhysicalPoint> cursor = std::nullopt;
    bool inside_before = false;
    bool inside_after = false;
    Changes switches = {};
    // nullopt makes the fake's scale query fail, and nullopt for outer makes its position query
    // fail; the cases then expect scale 1 and origin 0, 0.
    std::optional<double> scale = 1.0;
    std::optional<Position> outer = Position{0, 0};
    bool flight = true;
    bool exists = true;
};

// gtest prints only the case name when a check fails, instead of dumping every field.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class WatchTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(WatchTick, SwitchesOnlyWhenInsideChanges) {
    const TickCase& c = GetParam();
    FakeOverlayWindow overlay({.exists = c.exists, .cursor = c.cursor, .scale = c.scale, .outer = c.outer});
    OverlayState state;
    state.flight_active = c.flight;
    state.click_rects = c.rects;

    // The returned flag is the inside state the caller keeps for the next tick.
    EXPECT_EQ(watch_tick(overlay, state, c.inside_before), c.inside_after);
    EXPECT_EQ(overlay.changes(), c.switches);
    // The scan leaves the list as it was (compared bit for bit, NaN included).
    ASSERT_EQ(state.click_rects.size(), c.rects.size());
    // With no rects there are no bytes to compare.
    if (!c.rects.empty()) {
        // memcmp rather than ==, because NaN never equals itself and == would report an untouched
        // NaN rect as changed.
        EXPECT_EQ(std::memcmp(state.click_rects.data(), c.rects.data(), c.rects.size() * sizeof(ClickRect)), 0);
    }
}

// A rect is x, y, width, height.
const std::vector<ClickRect> kBox = {{10, 10, 20, 20}};  // x and y from 10 to 30

INSTANTIATE_TEST_SUITE_P(
    Ticks, WatchTick,
    ::testing::Values(
        TickCase{.name = "scale_1_5_point_rect",
                 .rects = {{200, 100, 0, 0}},
                 .cursor = PhysicalPoint{300, 150},
                 .inside_after = true,
                 .switches = {"click_through off"},
                 .scale = 1.5},
        TickCase{.name = "scale_1_5_just_missed",
                 .rects = {{200, 100.5, 0, 0}},
                 .cursor = PhysicalPoint{300, 150},
                 .scale = 1.5},
        TickCase{.name = "window_offset_and_scale_2",
                 .rects = {{100, 100, 0, 0}},
                 .cursor = PhysicalPoint{300, 250},
                 .inside_after = true,
                 .switches = {"click_through off"},
                 .scale = 2.0,
                 .outer = Position{100, 50}},
        TickCase{.name = "window_left_of_origin",
                 .rects = {{5, 5, 0, 0}},
                 .cursor = PhysicalPoint{-1915, 5},
                 .inside_after = true,
                 .switches = {"click_through off"},
                 .outer = Position{-1920, 0}},
        TickCase{.name = "top_left_edge_inclusive",
                 .rects = kBox,
                 .cursor = PhysicalPoint{10, 10},
                 .inside_after = true,
                 .switches = {"click_through off"}},
        TickCase{.name = "bottom_right_edge_inclusive",
                 .rects = kBox,
                 .cursor = PhysicalPoint{30, 30},
                 .inside_after = true,
                 .switches = {"click_through off"}},
        TickCase{.name = "just_past_right_edge", .rects = kBox, .cursor = PhysicalPoint{30.01, 20}},
        TickCase{.name = "just_above_top_edge", .rects = kBox, .cursor = PhysicalPoint{20, 9.99}},
        TickCase{.name = "negative_width_never_matches", .rects = {{10, 10, -5, 20}}, .cursor = PhysicalPoint{8, 15}},
        TickCase{.name = "negative_height_never_matches", .rects = {{10, 10, 20, -5}}, .cursor = PhysicalPoint{15, 10}},
        TickCase{.name = "nan_never_matches",
                 .rects = {{kNaN, 0, 100, 100}, {0, 0, 100, kNaN}},
                 .cursor = PhysicalPoint{5, 5}},
        TickCase{.name = "later_rect_matches",
                 .rects = {{500, 500, 1, 1}, {kNaN, 0, 1, 1}, {0, 0, 50, 50}},
                 .cursor = PhysicalPoint{5, 5},
                 .inside_after = true,
                 .switches = {"click_through off"}},
        TickCase{.name = "staying_inside_no_switch",
                 .rects = kBox,
                 .cursor = PhysicalPoint{20, 20},
                 .inside_before = true,
                 .inside_after = true},
        TickCase{.name = "leaving_switches_back_on",
                 .rects = kBox,
                 .cursor = PhysicalPoint{50, 50},
                 .inside_before = true,
                 .switches = {"click_through on"}},
        TickCase{.name = "staying_outside_no_switch", .rects = kBox, .cursor = PhysicalPoint{50, 50}},
        TickCase{.name = "emptied_list_switches_on",
                 .rects = {},
                 .cursor = PhysicalPoint{20, 20},
                 .inside_before = true,
                 .switches = {"click_through on"}},
        TickCase{.name = "cursor_query_failed_keeps_inside",
                 .rects = {},
                 .cursor = std::nullopt,
                 .inside_before = true,
                 .inside_after = true},
        TickCase{.name = "cursor_query_failed_keeps_outside", .rects = kBox, .cursor = std::nullopt},
        TickCase{.name = "no_overlay_keeps_inside",
                 .rects = {},
                 .cursor = PhysicalPoint{50, 50},
                 .inside_before = true,
                 .inside_after = true,
                 .exists = false},
        TickCase{.name = "scale_failed_uses_1",
                 .rects = {{300, 150, 0, 0}},
                 .cursor = PhysicalPoint{300, 150},
                 .inside_after = true,
                 .switches = {"click_through off"},
                 .scale = std::nullopt},
        TickCase{.name = "position_failed_uses_origin",
                 .rects = {{10, 10, 0, 0}},
                 .cursor = PhysicalPoint{10, 10},
                 .inside_after = true,
                 .switches = {"click_through off"},
                 .outer = std::nullopt},
        TickCase{.name = "flight_off_resets_inside",
                 .rects = kBox,
                 .cursor = PhysicalPoint{20, 20},
                 .inside_before = true,
                 .switches = {"click_through on"},
                 .flight = false},
        TickCase{
            .name = "flight_off_outside_stays_quiet", .rects = kBox, .cursor = PhysicalPoint{20, 20}, .flight = false}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return info.param.name; });

// With flight_active left as constructed, five ticks query the window zero times and send nothing;
// the rects are never consulted.
TEST(WatchTickBetweenFlights, MakesNoWindowRequest) {
    FakeOverlayWindow overlay;
    OverlayState state;
    state.click_rects = kBox;

    bool inside = false;
    for (int i = 0; i < 5; ++i) inside = watch_tick(overlay, state, inside);

    EXPECT_FALSE(inside);
    EXPECT_EQ(overlay.queries(), 0);
    EXPECT_EQ(overlay.changes(), Changes{});
}

// Traced: (0,0) is outside; (20,20) enters and sends "off"; (21,20) and the edge (30,30) stay
// inside; (40,40) leaves and sends "on"; (41,40) stays out; (15,15) enters again and sends "off",
// and the repeat sends nothing. That gives three switches over eight ticks.
TEST(WatchTickSequence, OneSwitchPerCrossingNotPerTick) {
    FakeOverlayWindow overlay;
    OverlayState state;
    state.flight_active = true;
    state.click_rects = kBox;

    const std::vector<PhysicalPoint> path = {{0, 0},   {20, 20}, {21, 20}, {30, 30},
                                             {40, 40}, {41, 40}, {15, 15}, {15, 15}};
    bool inside = false;
    for (const PhysicalPoint& point : path) {
        // Each tick sees the cursor set just before it, through the fake's setup.
        overlay.change([&](auto& setup) { setup.cursor = point; });
        inside = watch_tick(overlay, state, inside);
    }

    EXPECT_TRUE(inside);
    EXPECT_EQ(overlay.changes(), (Changes{"click_through off", "click_through on", "click_through off"}));
}

// A failed cursor query is not taken as leaving: inside stays true and nothing is sent until a
// real position outside arrives.
TEST(WatchTickSequence, FailedCursorQueriesHoldTheStateUntilATickSucceeds) {
    FakeOverlayWindow overlay({.cursor = PhysicalPoint{20, 20}});
    OverlayState state;
    state.flight_active = true;
    state.click_rects = kBox;

    bool inside = watch_tick(overlay, state, false);
    overlay.change([](auto& setup) { setup.cursor = std::nullopt; });
    for (int i = 0; i < 3; ++i) inside = watch_tick(overlay, state, inside);
    EXPECT_TRUE(inside);
    EXPECT_EQ(overlay.changes(), Changes{"click_through off"});

    overlay.change([](auto& setup) { setup.cursor = PhysicalPoint{100, 100}; });
    inside = watch_tick(overlay, state, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(overlay.changes(), (Changes{"click_through off", "click_through on"}));
}

// The flight ended while the watcher's switch-off was still on its way: the overlay must not be
// left taking the mouse once the flight is over.
TEST(WatchTickSequence, FlightEndAfterSwitchOffEndsWithClickThroughOn) {
    // The first tick finds the cursor in the box and switches off; then the flight ends.
    FakeOverlayWindow overlay({.cursor = PhysicalPoint{20, 20}});
    OverlayState state;
    state.flight_active = true;
    state.click_rects = kBox;

    bool inside = watch_tick(overlay, state, false);
    state.flight_active = false;
    // The first tick after the end switches back on, and the two ticks after it stay quiet because
    // inside is already false.
    for (int i = 0; i < 3; ++i) inside = watch_tick(overlay, state, inside);

    EXPECT_FALSE(inside);
    EXPECT_EQ(overlay.click_through_switches(), (Changes{"click_through off", "click_through on"}));
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One watcher round on a thread of its own; `done` turns true when it returns.
struct RoundOnThread {
    // Atomic because the test thread reads it while the round is still running.
    std::atomic<bool> done{false};
    bool inside = false;
    // Stamped on the worker thread when the round returns, so the elapsed time leaves out the
    // join.
    Clock::time_point ended;
    std::thread thread;
    // The lambda holds overlay, state and this object by reference and copies inside_before and
    // idle_wait; the object must outlive the thread, which the destructor's join ensures.
    RoundOnThread(FakeOverlayWindow& overlay, OverlayState& state, bool inside_before, milliseconds idle_wait) {
        thread = std::thread([&, inside_before, idle_wait] {
            inside = watch_round(overlay, state, inside_before, idle_wait);
            ended = Clock::now();
            done = true;
        });
    }
    // Joining here keeps a still-joinable std::thread from being destroyed, which would call
    // std::terminate; tests that joined already skip it.
    ~RoundOnThread() {
        if (thread.joinable()) thread.join();
    }
};

TEST(WatchRoundBetweenFlights, SleepsUntilTheFlightStartsThenTicks) {
    FakeOverlayWindow overlay({.cursor = PhysicalPoint{20, 20}});
    // A second fake takes any window calls set_flight_active makes, so the watcher's fake records
    // only the round's own queries and switches.
    FakeOverlayWindow commands_overlay;
    OverlayState state;

    // The 30 s idle wait is far longer than the test, so only the flight start can end the round
    // in time.
    RoundOnThread round(overlay, state, false, std::chrono::seconds(30));
    // Many 50 ms ticks' worth of time: still asleep, and nothing asked of the window.
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_FALSE(round.done);
    EXPECT_EQ(overlay.queries(), 0);

    // The rects go in before the start so the tick after waking finds the cursor inside them.
    set_click_rects(state, kBox);
    const auto started = Clock::now();
    set_flight_active(commands_overlay, state, true);
    round.thread.join();

    EXPECT_TRUE(round.inside);
    EXPECT_EQ(overlay.changes(), Changes{"click_through off"});
    // Woken by the start, then one ordinary 50 ms tick.
    EXPECT_GE(round.ended - started, kOverlayWatchInterval);
    // Well under the 30 s wait, which proves the start signal woke the round.
    EXPECT_LT(round.ended - started, milliseconds(1000));
}

// One watch_round call with a 600 ms idle wait; the elapsed time must be at least at_least and
// below below.
struct RoundCase {
    std::string name;
    bool flight = false;
    bool inside_before = false;
    bool inside_after = false;
    Changes switches = {};
    milliseconds at_least{};
    milliseconds below{};
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class WatchRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(WatchRound, WaitsOnlyBetweenFlights) {
    const RoundCase& c = GetParam();
    FakeOverlayWindow overlay({.cursor = PhysicalPoint{20, 20}});
    OverlayState state;
    state.click_rects = kBox;
    state.flight_active = c.flight;

    const auto began = Clock::now();
    RoundOnThread round(overlay, state, c.inside_before, milliseconds(600));
    round.thread.join();

    EXPECT_EQ(round.inside, c.inside_after);
    EXPECT_EQ(overlay.changes(), c.switches);
    EXPECT_GE(round.ended - began, c.at_least);
    EXPECT_LT(round.ended - began, c.below);
}

// 650 ms is the 600 ms idle wait plus one 50 ms tick; the other cases skip the wait, since a
// flight is on or the overlay still takes the mouse, and take about one tick.
INSTANTIATE_TEST_SUITE_P(Rounds, WatchRound,
                         ::testing::Values(
                             // The safety timeout, then the usual tick, which finds no flight.
                             RoundCase{.name = "no_flight_wakes_after_the_timeout",
                                       .at_least = milliseconds(650),
                                       .below = milliseconds(3000)},
                             RoundCase{.name = "during_a_flight_one_tick_per_50_ms",
                                       .flight = true,
                                       .inside_after = true,
                                       .switches = {"click_through off"},
                                       .at_least = milliseconds(50),
                                       .below = milliseconds(500)},
                             // The flight ended while the overlay took the mouse: no waiting before sending "through".
                             RoundCase{.name = "flight_ended_inside_sends_through_at_once",
                                       .inside_before = true,
                                       .switches = {"click_through on"},
                                       .at_least = milliseconds(50),
                                       .below = milliseconds(500)}),
                         [](const ::testing::TestParamInfo<RoundCase>& info) { return info.param.name; });

// The flag is set and the signal sent before anyone waits, so the wait must return true at once
// instead of running out its 30 s.
TEST(WaitForFlight, ASignalBeforeTheWaitIsNotLost) {
    OverlayState state;
    state.flight_active = true;
    state.signal_flight_started();
    const auto began = Clock::now();
    EXPECT_TRUE(state.wait_for_flight(std::chrono::seconds(30)));
    EXPECT_LT(Clock::now() - began, milliseconds(100));
}

// Polls every 10 ms for up to 5 s and returns true as soon as the recorded click-through switches
// equal the expected list, false if they never do.
bool wait_for_switches(const FakeOverlayWindow& overlay, const Changes& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (overlay.click_through_switches() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(WatchOverlayCursor, FollowsTheCursorOnItsOwnThread) {
    auto overlay = std::make_shared<FakeOverlayWindow>(FakeOverlayWindow::Setup{.cursor = PhysicalPoint{20, 20}});
    auto state = std::make_shared<OverlayState>();
    {
        // The rects are written under the state's click_rects_mutex.
        std::lock_guard lock(state->click_rects_mutex);
        state->click_rects = kBox;
    }
    state->flight_active = true;

    // Never returns; the shared pointers keep the fakes alive until the process ends.
    std::thread(watch_overlay_cursor, overlay, state).detach();

    // ASSERT stops the test if the watcher never switched, since the next steps depend on it.
    ASSERT_TRUE(wait_for_switches(*overlay, {"click_through off"}));
    overlay->change([](auto& setup) { setup.cursor = PhysicalPoint{100, 100}; });
    ASSERT_TRUE(wait_for_switches(*overlay, {"click_through off", "click_through on"}));

    // Several more ticks outside: no further switch.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // About four 50 ms ticks have passed with the cursor outside, and the list is unchanged.
    EXPECT_EQ(overlay->click_through_switches(), (Changes{"click_through off", "click_through on"}));
}

}  // namespace
}  // namespace orvandel
