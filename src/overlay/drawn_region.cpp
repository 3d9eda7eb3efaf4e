/*
 * Turns page rectangles in CSS pixels into device-pixel rectangles for the window: each is padded,
 * scaled, rounded outwards and clipped, and any left without area are dropped.
 */
#include "overlay/drawn_region.h"

#include <algorithm>
#include <cmath>

namespace orvandel {

std::vector<DeviceRect> drawn_region(const std::vector<ClickRect>& drawn, double scale, double padding, int width,
                                     int height) {
    // The negated comparisons also catch NaN, which fails every comparison, so a NaN scale or
    // padding falls back too.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    if (!(padding >= 0) || !std::isfinite(padding)) padding = 0.0;
    std::vector<DeviceRect> region;
    region.reserve(drawn.size());
    for (const ClickRect& rect : drawn) {
        // An element without area draws nothing (its glow is no part of the scene worth a hole).
        if (!(rect.w > 0) || !(rect.h > 0)) continue;
        // Floor on the near edges and ceil on the far ones only ever grow the box: with x 10, w 5,
        // padding 12 and scale 1.5, left is floor(-3) = -3 and right is ceil(40.5) = 41, clipped
        // to 0 and 41.
        const double left = std::floor((rect.x - padding) * scale);
        const double top = std::floor((rect.y - padding) * scale);
        const double right = std::ceil((rect.x + rect.w + padding) * scale);
        const double bottom = std::ceil((rect.y + rect.h + padding) * scale);
        // A NaN coordinate would pass through clamp unchanged and has no int value to cast to.
        if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) continue;
        const double x0 = std::clamp(left, 0.0, static_cast<double>(width));
        const double y0 = std::clamp(top, 0.0, static_cast<double>(height));
        const double x1 = std::clamp(right, 0.0, static_cast<double>(width));
        const double y1 = std::clamp(bottom, 0.0, static_cast<double>(height));
        if (x1 <= x0 || y1 <= y0) continue;
        region.push_back(DeviceRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                    static_cast<int>(y1 - y0)});
    }
    return region;
}

}  // namespace orvandel
