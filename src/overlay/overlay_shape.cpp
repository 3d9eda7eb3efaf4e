/*
 * Keeps the overlay window's visible region in step with the desktop's compositing state. The
 * constructor starts a compositing watch whose callback, like each show_drawn call, ends in apply.
 * apply computes a device-pixel region from the stored CSS rectangles only when the desktop does
 * not composite; otherwise it leaves the region empty, meaning the whole window. It hands the
 * region to the window only when the region or the native window differs from what was last
 * applied.
 */
#include "overlay/overlay_shape.h"

#include <cmath>
#include <utility>

#include "framework/platform/compositing.h"
#include "framework/web_window.h"
#include "overlay/drawn_region.h"

namespace orvandel {

OverlayShape::OverlayShape(WebWindow& overlay) : QObject(&overlay), overlay_(overlay) {
    compositing_ = watch_compositing([this] { apply(); });
    apply();
}

OverlayShape::~OverlayShape() = default;

OverlayShape* OverlayShape::of(WebWindow& overlay) {
    return overlay.findChild<OverlayShape*>(QString(), Qt::FindDirectChildrenOnly);
}

bool OverlayShape::show_drawn(std::vector<ClickRect> drawn) {
    drawn_ = std::move(drawn);
    apply();
    // Read after apply, so the answer matches the compositing state the region was just built for.
    return compositing_->composited();
}

void OverlayShape::apply() {
    std::optional<std::vector<DeviceRect>> region;
    if (!compositing_->composited()) {
        const double ratio = overlay_.devicePixelRatioF();
        region = drawn_region(drawn_, overlay_.scale_factor(), kDrawnPadding,
                              static_cast<int>(std::lround(overlay_.width() * ratio)),
                              static_cast<int>(std::lround(overlay_.height() * ratio)));
    }
    // A report every 120 ms: the window is asked again only when its part on screen changes.
    const WId window = overlay_.winId();
    // A new winId forces a reapply even with an equal region, since the new native window starts
    // without a shape.
    if (window == applied_to_ && region == applied_) return;
    set_visible_region(overlay_, region ? &*region : nullptr);
    applied_ = std::move(region);
    applied_to_ = window;
}

}  // namespace orvandel
