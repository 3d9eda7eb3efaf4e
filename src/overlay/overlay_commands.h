#pragma once
// The bodies of the overlay page's two state commands. Both run on the main thread and never
// fail once their arguments are decoded.

#include <vector>

#include "overlay/overlay_state.h"
#include "overlay/overlay_window_ops.h"

namespace orvandel {

// A flight starts (the overlay is fitted to the primary monitor again) or ends (the list is
// emptied, the whole overlay lets the mouse through and, on a desktop that cannot show it
// see-through, it shows nothing).
void set_flight_active(OverlayWindowOps& overlay, OverlayState& state, bool active);

// What the page draws during a flight, kept until the flight ends; then what the overlay shows
// (show_scene_parts). Answers whether the desktop shows the overlay see-through.
bool set_drawn_rects(OverlayWindowOps& overlay, OverlayState& state, std::vector<ClickRect> drawn);

// Where the desktop cannot show the overlay see-through, the overlay shows, during a flight,
// where the page draws and its clickable rectangles (so that the clicks there reach it), and
// nothing between flights. Answers whether the desktop shows the overlay see-through (true
// also when there is no overlay).
bool show_scene_parts(OverlayWindowOps& overlay, OverlayState& state);

// Replaces the whole list of clickable rectangles, kept as given.
void set_click_rects(OverlayState& state, std::vector<ClickRect> rects);

}  // namespace orvandel
