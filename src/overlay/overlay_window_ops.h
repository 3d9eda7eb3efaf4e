#pragma once
// What the overlay commands and the cursor watcher need of the overlay window. The real
// implementation forwards to the main thread's event loop; tests feed values directly.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "overlay/overlay_state.h"

namespace orvandel {

struct MonitorArea {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PhysicalPoint {
    double x = 0;
    double y = 0;
};

class OverlayWindowOps {
public:
    virtual ~OverlayWindowOps() = default;

    // Whether the window labelled "overlay" exists.
    virtual bool overlay_exists() = 0;
    // The monitor holding the point (0, 0), physical pixels; nullopt when none or on failure.
    virtual std::optional<MonitorArea> primary_monitor() = 0;
    // Each returns false on failure; callers ignore it.
    virtual bool set_position(int32_t x, int32_t y) = 0;
    virtual bool set_size(uint32_t width, uint32_t height) = 0;
    // On: mouse input passes through the overlay. Never waits when called off the main thread.
    virtual bool set_click_through(bool on) = 0;
    // Waiting queries; nullopt on failure.
    virtual std::optional<PhysicalPoint> cursor_position() = 0;
    virtual std::optional<double> scale_factor() = 0;
    virtual std::optional<std::pair<int32_t, int32_t>> outer_position() = 0;
    // Where the desktop cannot show the window see-through, the window shows only these
    // rectangles of its page (CSS pixels; none: nothing at all). Answers whether the desktop
    // shows the window see-through, in which case the whole window stays as it is.
    virtual bool show_drawn(const std::vector<ClickRect>& drawn) = 0;
};

}  // namespace orvandel
