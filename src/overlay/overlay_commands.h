#pragma once
// The bodies of the overlay page's two state commands. Both run on the main thread and never
// fail once their arguments are decoded.

#include <vector>

#include "overlay/overlay_state.h"
#include "overlay/overlay_window_ops.h"

namespace orvandel {

// A flight starts (the overlay is fitted to the primary monitor again) or ends (the list is
// emptied and the whole overlay lets the mouse through).
void set_flight_active(OverlayWindowOps& overlay, OverlayState& state, bool active);

// Replaces the whole list of clickable rectangles, kept as given.
void set_click_rects(OverlayState& state, std::vector<ClickRect> rects);

}  // namespace orvandel
