#include "overlay/overlay_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_overlay_window.h"

namespace orvandel {
namespace {

using testing::FakeOverlayWindow;
using Changes = std::vector<std::string>;

const std::vector<ClickRect> kRects = {{10, 20, 30, 40}, {0, 0, 5, 5}};

TEST(SetFlightActive, TrueWithoutOverlayOnlySetsTheFlag) {
    FakeOverlayWindow overlay({.exists = false});
    OverlayState state;
    state.click_rects = kRects;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
    EXPECT_EQ(state.click_rects, kRects);
    EXPECT_EQ(overlay.changes(), Changes{});
    EXPECT_EQ(overlay.queries(), 0);
}

TEST(SetFlightActive, TrueMovesThenSizesAndLeavesRectsAndClickThroughAlone) {
    FakeOverlayWindow overlay({.monitor = MonitorArea{-1280, -40, 2560, 1440}});
    OverlayState state;
    state.click_rects = kRects;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
    EXPECT_EQ(overlay.changes(), (Changes{"position -1280 -40", "size 2560 1440"}));
    EXPECT_EQ(state.click_rects, kRects);
}

TEST(SetFlightActive, TrueStillSizesWhenTheMoveFails) {
    FakeOverlayWindow overlay({.monitor = MonitorArea{0, 0, 800, 600}, .position_ok = false});
    OverlayState state;

    set_flight_active(overlay, state, true);

    EXPECT_EQ(overlay.changes(), (Changes{"position 0 0", "size 800 600"}));
}

TEST(SetFlightActive, TrueWithoutMonitorSkipsTheFit) {
    FakeOverlayWindow overlay({.monitor = std::nullopt});
    OverlayState state;

    set_flight_active(overlay, state, true);

    EXPECT_TRUE(state.flight_active.load());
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

TEST(SetClickRects, ReplacesTheWholeListAsGiven) {
    OverlayState state;
    state.click_rects = {{1, 1, 1, 1}};
    const std::vector<ClickRect> next = {{5, 5, 5, 5}, {-1, 0, -3, 2}, {5, 5, 5, 5}};

    set_click_rects(state, next);
    EXPECT_EQ(state.click_rects, next);

    set_click_rects(state, {});
    EXPECT_TRUE(state.click_rects.empty());
}

}  // namespace
}  // namespace orvandel
