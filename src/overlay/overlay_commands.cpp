#include "overlay/overlay_commands.h"

#include <mutex>
#include <utility>

namespace orvandel {

void set_flight_active(OverlayWindowOps& overlay, OverlayState& state, bool active) {
    state.flight_active.store(active, std::memory_order_seq_cst);
    if (active) {
        state.signal_flight_started();
        if (!overlay.overlay_exists()) return;
        if (auto monitor = overlay.primary_monitor()) {
            // Failures are ignored; the size is set even when the move failed.
            (void)overlay.set_position(monitor->x, monitor->y);
            (void)overlay.set_size(monitor->width, monitor->height);
        }
        return;
    }
    {
        std::lock_guard lock(state.click_rects_mutex);
        state.click_rects.clear();
    }
    state.drawn_rects.clear();
    // Outside the lock: no window operation ever runs while the list is held.
    if (overlay.overlay_exists()) {
        (void)overlay.show_drawn({});
        (void)overlay.set_click_through(true);
    }
}

bool set_drawn_rects(OverlayWindowOps& overlay, OverlayState& state, std::vector<ClickRect> drawn) {
    // A report that comes after the flight's end must not bring the scene's parts back.
    if (state.flight_active.load(std::memory_order_acquire))
        state.drawn_rects = std::move(drawn);
    else
        state.drawn_rects.clear();
    return show_scene_parts(overlay, state);
}

bool show_scene_parts(OverlayWindowOps& overlay, OverlayState& state) {
    if (!overlay.overlay_exists()) return true;
    if (!state.flight_active.load(std::memory_order_acquire)) return overlay.show_drawn({});
    std::vector<ClickRect> parts;
    {
        std::lock_guard lock(state.click_rects_mutex);
        parts = state.click_rects;
    }
    parts.insert(parts.end(), state.drawn_rects.begin(), state.drawn_rects.end());
    return overlay.show_drawn(parts);
}

void set_click_rects(OverlayState& state, std::vector<ClickRect> rects) {
    std::vector<ClickRect> old;
    {
        std::lock_guard lock(state.click_rects_mutex);
        old = std::exchange(state.click_rects, std::move(rects));
    }
    // The old list is freed after unlocking.
}

}  // namespace orvandel
