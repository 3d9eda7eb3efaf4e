/*
 * Drives the overlay command functions against FakeOverlayWindow, which records each window change
 * as a text line, counts queries and keeps every rectangle list reported as drawn. Options given
 * to the fake choose whether the window exists, which monitor it reports, whether a move succeeds
 * and whether the desktop is translucent. set_flight_active fits the window to the monitor when a
 * flight starts. When it ends, set_flight_active clears the click rectangles and turns
 * click-through on. set_drawn_rects and show_scene_parts report what is shown and return a flag
 * that follows translucency. set_click_rects only replaces the list held in OverlayState.
 */
#include "overlay/overlay_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_overlay_window.h"

namespace orvandel {
namespace {

using testing::FakeOverlayWindow;
using Changes = std::vector<std::string>;

// Two rectangles, so a test can tell a list left alone from one emptied.
const std::vector<ClickRect> kRects = {{10, 20, 30, 40}, {0, 0, 5, 5}};

TEST(SetFlightActive, TrueWithoutOverlayOnlySetsTheFlag) {
    FakeOverlayWindow overlay({.exists = false});
    OverlayState state;
    state.click_rects = kRects;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
    EXPECT_EQ(state.click_rects, kRects);
    EXPECT_EQ(overlay.changes(), Changes{});
    // Without an overlay not even the monitor is looked up.
    EXPECT_EQ(overlay.queries(), 0);
}

TEST(SetFlightActive, TrueMovesThenSizesAndLeavesRectsAndClickThroughAlone) {
    FakeOverlayWindow overlay({.monitor = MonitorArea{-1280, -40, 2560, 1440}});
    OverlayState state;
    state.click_rects = kRects;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
    // The monitor's origin and size are used unchanged, a negative origin included, and the move
    // comes before the resize.
    EXPECT_EQ(overlay.changes(), (Changes{"position -1280 -40", "size 2560 1440"}));
    EXPECT_EQ(state.click_rects, kRects);
}

TEST(SetFlightActive, TrueStillSizesWhenTheMoveFails) {
    FakeOverlayWindow overlay({.monitor = MonitorArea{0, 0, 800, 600}, .position_ok = false});
    OverlayState state;

    set_flight_active(overlay, state, true);

    // The failed move is still recorded and does not stop the resize.
    EXPECT_EQ(overlay.changes(), (Changes{"position 0 0", "size 800 600"}));
}

TEST(SetFlightActive, TrueWithoutMonitorSkipsTheFit) {
    FakeOverlayWindow overlay({.monitor = std::nullopt});
    OverlayState state;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
    // With no monitor there is nothing to fit, yet the flag is still set.
    EXPECT_EQ(overlay.changes(), Changes{});
}

TEST(SetFlightActive, FalseEmptiesTheListAndSwitchesClickThroughOn) {
    FakeOverlayWindow overlay;
    OverlayState state;
    state.flight_active = true;
    state.click_rects = kRects;

    set_flight_active(overlay, state, false);

    EXPECT_FALSE(state.flight_active.load());
    EXPECT_TRUE(state.click_rects.empty());
    // Click-through is the only window change when a flight ends.
    EXPECT_EQ(overlay.changes(), Changes{"click_through on"});
}

TEST(SetFlightActive, FalseWithoutOverlayStillEmptiesTheList) {
    FakeOverlayWindow overlay({.exists = false});
    OverlayState state;
    state.flight_active = true;
    state.click_rects = kRects;

    set_flight_active(overlay, state, false);

    EXPECT_FALSE(state.flight_active.load());
    EXPECT_TRUE(state.click_rects.empty());
    EXPECT_EQ(overlay.changes(), Changes{});
}

// On a desktop that cannot show the overlay see-through, the end of a flight leaves nothing
// of the scene on the screen, before the overlay lets every click through.
TEST(SetFlightActive, FalseShowsNothingOfTheScene) {
    FakeOverlayWindow overlay({.translucent = false});
    OverlayState state;
    state.flight_active = true;

    set_flight_active(overlay, state, false);

    // Exactly one report is made, and it is empty.
    EXPECT_EQ(overlay.drawn_reports(), std::vector<std::vector<ClickRect>>{{}});
}

TEST(SetFlightActive, TrueLeavesWhatIsShownAlone) {
    FakeOverlayWindow overlay({.translucent = false});
    OverlayState state;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(overlay.drawn_reports().empty());
}

TEST(SetDrawnRects, DuringAFlightShowsTheRectanglesAndAnswersTheDesktop) {
    for (const bool translucent : {true, false}) {
        FakeOverlayWindow overlay({.translucent = translucent});
        OverlayState state;
        state.flight_active = true;
        const std::vector<ClickRect> drawn = {{10, 20, 30, 40}, {-5, 0, 2000, 90}};

        // The returned flag equals translucent whenever an overlay exists.
        EXPECT_EQ(set_drawn_rects(overlay, state, drawn), translucent);

        // Rectangles are passed through as given, one with a negative x and a 2000 wide extent
        // included.
        EXPECT_EQ(overlay.drawn_reports(), std::vector<std::vector<ClickRect>>{drawn});
        // What is shown is no business of click-through.
        EXPECT_EQ(overlay.changes(), Changes{});
    }
}

TEST(SetDrawnRects, BetweenFlightsShowsNothingAndKeepsNothing) {
    FakeOverlayWindow overlay({.translucent = false});
    OverlayState state;

    // Outside a flight the given rectangle is neither shown nor stored; the one report is empty.
    EXPECT_FALSE(set_drawn_rects(overlay, state, {{10, 20, 30, 40}}));

    EXPECT_EQ(overlay.drawn_reports(), std::vector<std::vector<ClickRect>>{{}});
    EXPECT_TRUE(state.drawn_rects.empty());
}

// The overlay takes the clicks over its clickable rectangles: they always show with the rest.
TEST(ShowSceneParts, ShowsTheClickRectsWithWhatIsDrawnUntilTheFlightEnds) {
    FakeOverlayWindow overlay({.translucent = false});
    OverlayState state;
    // Starting the flight reports nothing here, so every report checked below comes from the later
    // calls.
    set_flight_active(overlay, state, true);
    state.click_rects = {{1, 2, 3, 4}};

    EXPECT_FALSE(set_drawn_rects(overlay, state, {{10, 20, 30, 40}}));
    set_click_rects(state, {{5, 6, 7, 8}});
    EXPECT_FALSE(show_scene_parts(overlay, state));
    set_flight_active(overlay, state, false);
    EXPECT_FALSE(show_scene_parts(overlay, state));

    // The first report puts the click rectangle set before the call ahead of the drawn one.
    // set_click_rects reports nothing itself, so the next entry comes from show_scene_parts with
    // the new click rectangle. Ending the flight reports an empty scene, and so does the later
    // show_scene_parts.
    EXPECT_EQ(overlay.drawn_reports(),
              (std::vector<std::vector<ClickRect>>{
                  {{1, 2, 3, 4}, {10, 20, 30, 40}}, {{5, 6, 7, 8}, {10, 20, 30, 40}}, {}, {}}));
    // Ending the flight clears the drawn rectangles as well as the click ones.
    EXPECT_TRUE(state.drawn_rects.empty());
}

TEST(SetDrawnRects, WithoutOverlayAsksNothing) {
    FakeOverlayWindow overlay({.exists = false, .translucent = false});
    OverlayState state;
    state.flight_active = true;

    // With no overlay the answer is true and nothing is reported.
    EXPECT_TRUE(set_drawn_rects(overlay, state, {{10, 20, 30, 40}}));

    EXPECT_TRUE(overlay.drawn_reports().empty());
}

TEST(SetClickRects, ReplacesTheWholeListAsGiven) {
    OverlayState state;
    state.click_rects = {{1, 1, 1, 1}};
    // Duplicates and negative sizes are kept exactly; nothing is filtered or sorted.
    const std::vector<ClickRect> next = {{5, 5, 5, 5}, {-1, 0, -3, 2}, {5, 5, 5, 5}};

    set_click_rects(state, next);
    EXPECT_EQ(state.click_rects, next);

    // An empty list is accepted and leaves nothing.
    set_click_rects(state, {});
    EXPECT_TRUE(state.click_rects.empty());
}

}  // namespace
}  // namespace orvandel
