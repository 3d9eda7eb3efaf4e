#pragma once
// The overlay window operations on the real window. Called on the main thread they act at
// once; from the watcher thread the queries wait for the main thread's answer and the
// click-through switch is queued without waiting.

#include "overlay/overlay_window_ops.h"

namespace orvandel {

class Application;

class QtOverlayWindowOps final : public OverlayWindowOps {
public:
    explicit QtOverlayWindowOps(Application& app) : app_(app) {}

    bool overlay_exists() override;
    std::optional<MonitorArea> primary_monitor() override;
    bool set_position(int32_t x, int32_t y) override;
    bool set_size(uint32_t width, uint32_t height) override;
    bool set_click_through(bool on) override;
    std::optional<PhysicalPoint> cursor_position() override;
    std::optional<double> scale_factor() override;
    std::optional<std::pair<int32_t, int32_t>> outer_position() override;
    bool show_drawn(const std::vector<ClickRect>& drawn) override;

private:
    Application& app_;
};

// The monitor holding the screen point (0, 0), its whole area in physical pixels.
std::optional<MonitorArea> primary_monitor_area();

}  // namespace orvandel
