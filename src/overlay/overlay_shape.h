#pragma once
// What of the overlay window is on screen. Where the desktop composites, all of it, see-through
// as its page draws it. Where it does not, a see-through window would be drawn opaque over the
// whole screen, so the window shows only the rectangles the page last said it draws in during
// a flight, and nothing between flights. Follows the desktop when a compositing manager starts
// or stops. Lives as a child of the overlay window, on the main thread.

#include <QObject>
#include <QWindow>

#include <memory>
#include <optional>
#include <vector>

#include "framework/device_rect.h"
#include "overlay/overlay_state.h"

namespace orvandel {

class CompositingWatch;
class WebWindow;

class OverlayShape final : public QObject {
    Q_OBJECT
public:
    // Shows nothing of the window (or all of it on a compositing desktop) from now on.
    explicit OverlayShape(WebWindow& overlay);
    ~OverlayShape() override;

    // The page draws in `drawn` (CSS pixels) now; none: nothing. Answers whether the desktop
    // shows the window see-through.
    bool show_drawn(std::vector<ClickRect> drawn);

    // The one of the window, if it has one.
    static OverlayShape* of(WebWindow& overlay);

private:
    void apply();

    WebWindow& overlay_;
    std::unique_ptr<CompositingWatch> compositing_;
    std::vector<ClickRect> drawn_;
    // What the window was last given: nullopt for the whole window.
    std::optional<std::vector<DeviceRect>> applied_;
    // The native window it was given to: a window made anew has no shape.
    WId applied_to_ = 0;
};

}  // namespace orvandel
