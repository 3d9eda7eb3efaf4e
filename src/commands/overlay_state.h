#pragma once
// The one overlay state of the process, shared by the command handlers (main thread) and the
// cursor watcher thread.

#include <atomic>
#include <mutex>
#include <vector>

namespace orvandel {

// One clickable rectangle of the overlay page, CSS pixels from the window's top-left corner.
struct ClickRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const ClickRect&, const ClickRect&) = default;
};

struct OverlayState {
    std::mutex click_rects_mutex;        // held only to empty, replace or scan the list
    std::vector<ClickRect> click_rects;  // guarded by click_rects_mutex
    std::atomic<bool> flight_active{false};
};

}  // namespace orvandel
