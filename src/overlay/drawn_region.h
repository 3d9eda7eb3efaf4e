#pragma once
// The part of the overlay window that shows the page where the desktop cannot show the window
// see-through: the rectangles the page draws in, turned into the window's device pixels.

#include <vector>

#include "framework/device_rect.h"
#include "overlay/overlay_state.h"

namespace orvandel {

// CSS pixels added on every side of a drawn rectangle: glows and edges that lie just outside
// an element's box, and a frame painted a moment after the rectangle was measured.
inline constexpr double kDrawnPadding = 12.0;

// Each rectangle (CSS pixels of the page, as the page reports them) grown by `padding` on every
// side, scaled by `scale` (device pixels per CSS pixel; a scale that is not a positive number
// counts as 1), widened outwards to whole pixels and clipped to the window of `width` by
// `height` device pixels. Rectangles without area, with a NaN, or wholly outside the window
// give nothing. Order is kept.
std::vector<DeviceRect> drawn_region(const std::vector<ClickRect>& drawn, double scale, double padding, int width,
                                     int height);

}  // namespace orvandel
