#pragma once
// The cursor watcher: while a flight runs, it follows the global cursor and lets the overlay
// take the mouse only while the cursor lies over one of the page's clickable rectangles.

#include <chrono>
#include <memory>
#include <vector>

#include "overlay/overlay_state.h"
#include "overlay/overlay_window_ops.h"

namespace orvandel {

inline constexpr std::chrono::milliseconds kOverlayWatchInterval{50};
// Between flights the watcher sleeps until a flight starts; this only bounds the sleep should a
// start ever go unsignalled.
inline constexpr std::chrono::milliseconds kFlightWaitTimeout{5000};

// Whether the point (CSS pixels of the page) lies in some rectangle, edges included. A
// rectangle with a negative size or a NaN never holds a point.
bool point_in_click_rects(const std::vector<ClickRect>& rects, double x, double y);

// One tick of the watcher. `cursor_inside` says whether the overlay was last made to take the
// mouse; the answer is its new value. Switches click-through only when that value changes.
bool watch_tick(OverlayWindowOps& overlay, OverlayState& state, bool cursor_inside);

// One round of the watcher: between flights (once the overlay lets the mouse through) it waits
// for a flight to start or for `idle_wait`; then it sleeps 50 ms and ticks.
bool watch_round(OverlayWindowOps& overlay, OverlayState& state, bool cursor_inside,
                 std::chrono::milliseconds idle_wait = kFlightWaitTimeout);

// The watcher thread's body: during flights one tick every 50 ms, between flights asleep, for
// the life of the process.
[[noreturn]] void watch_overlay_cursor(std::shared_ptr<OverlayWindowOps> overlay, std::shared_ptr<OverlayState> state);

}  // namespace orvandel
