#pragma once
// A rectangle of a window in device pixels, from the window's top-left corner.

namespace orvandel {

struct DeviceRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

}  // namespace orvandel
