#pragma once
// The one overlay state of the process, shared by the command handlers (main thread) and the
// cursor watcher thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // Where the page draws during a flight; emptied when it ends. Main thread only.
    std::vector<ClickRect> drawn_rects;

    // Wakes a waiter of wait_for_flight; call after storing true into flight_active.
    void signal_flight_started() {
        { std::lock_guard lock(flight_mutex_); }  // a waiter between its check and its sleep sees the flag
        flight_started_.notify_all();
    }
    // Returns once flight_active is true or `timeout` has passed; true when a flight is on.
    bool wait_for_flight(std::chrono::milliseconds timeout) {
        std::unique_lock lock(flight_mutex_);
        return flight_started_.wait_for(lock, timeout, [this] { return flight_active.load(); });
    }

private:
    std::mutex flight_mutex_;
    std::condition_variable flight_started_;
};

}  // namespace orvandel
