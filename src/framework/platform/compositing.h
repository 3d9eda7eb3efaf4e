#pragma once
// Whether the desktop composites windows, and the visible part of a window. Where it composites,
// a see-through window shows what lies beneath its clear pixels; where it does not (an X11
// desktop without a compositing manager) those pixels are drawn opaque, so a see-through window
// must show only the parts it draws in. One implementation per platform, chosen by the build.

#include <functional>
#include <memory>
#include <vector>

#include "framework/device_rect.h"

class QWidget;

namespace orvandel {

class CompositingWatch {
public:
    virtual ~CompositingWatch() = default;
    // Whether a see-through window shows what lies beneath it, now.
    virtual bool composited() const = 0;
};

// Follows the desktop from now on: `changed` runs on the main thread after each change of
// composited(). Make it on the main thread once the application exists.
std::unique_ptr<CompositingWatch> watch_compositing(std::function<void()> changed);

// Shows only `visible` of the window (device pixels from its top-left corner; empty: nothing),
// or all of it when `visible` is null. Input keeps to the visible part too. Nothing happens
// where the windowing system cannot shape windows.
void set_visible_region(QWidget& window, const std::vector<DeviceRect>* visible);

}  // namespace orvandel
