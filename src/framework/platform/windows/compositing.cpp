#include "framework/platform/compositing.h"

namespace orvandel {

namespace {

// The desktop window manager composites every window on the systems this program supports.
class AlwaysComposited final : public CompositingWatch {
public:
    bool composited() const override { return true; }
};

}  // namespace

std::unique_ptr<CompositingWatch> watch_compositing(std::function<void()>) {
    return std::make_unique<AlwaysComposited>();
}

void set_visible_region(QWidget&, const std::vector<DeviceRect>*) {}

}  // namespace orvandel
