#include "overlay/overlay_cursor_watcher.h"

#include <mutex>
#include <thread>
#include <utility>

namespace orvandel {

bool point_in_click_rects(const std::vector<ClickRect>& rects, double x, double y) {
    for (const ClickRect& rect : rects) {
        if (rect.x <= x && x <= rect.x + rect.w && rect.y <= y && y <= rect.y + rect.h) return true;
    }
    return false;
}

bool watch_tick(OverlayWindowOps& overlay, OverlayState& state, bool cursor_inside) {
    if (!state.flight_active.load(std::memory_order_acquire)) {
        // A switch-off of ours can still be queued behind the "all through" that ended the
        // flight; when we last left the overlay taking the mouse, send "through" once more so
        // that it cannot stay blocking the screen until the next flight.
        if (cursor_inside) (void)overlay.set_click_through(true);
        return false;
    }
    if (!overlay.overlay_exists()) return cursor_inside;

    // The waiting queries come before the lock: the main thread must never wait for the list.
    auto cursor = overlay.cursor_position();
    if (!cursor) return cursor_inside;
    const double scale = overlay.scale_factor().value_or(1.0);
    const auto [px, py] = overlay.outer_position().value_or(std::pair<int32_t, int32_t>{0, 0});
    const double lx = (cursor->x - px) / scale;
    const double ly = (cursor->y - py) / scale;

    bool hit;
    {
        std::lock_guard lock(state.click_rects_mutex);
        hit = point_in_click_rects(state.click_rects, lx, ly);
    }
    if (hit != cursor_inside) (void)overlay.set_click_through(!hit);
    return hit;
}

bool watch_round(OverlayWindowOps& overlay, OverlayState& state, bool cursor_inside,
                 std::chrono::milliseconds idle_wait) {
    if (!cursor_inside && !state.flight_active.load(std::memory_order_acquire)) (void)state.wait_for_flight(idle_wait);
    std::this_thread::sleep_for(kOverlayWatchInterval);
    return watch_tick(overlay, state, cursor_inside);
}

void watch_overlay_cursor(std::shared_ptr<OverlayWindowOps> overlay, std::shared_ptr<OverlayState> state) {
    bool cursor_inside = false;
    for (;;) {
        cursor_inside = watch_round(*overlay, *state, cursor_inside);
    }
}

}  // namespace orvandel
