/*
 * Stands in for the real overlay window, driven by the command and watcher tests through
 * OverlayWindowOps. Each answer comes from a FakeOverlaySetup, which a test may edit mid-run
 * through change(). Each window-changing request is logged as one line of text, and each list
 * given to show_drawn is stored. The four queries that read from the setup bump a counter. One
 * mutex guards the setup, the logs and the counter. Every reader returns a copy taken under that
 * lock, so the test thread can inspect the fake while another thread calls it.
 */
#pragma once
// An in-memory overlay window for the command and watcher tests: answers what the test set and
// records every request in order. Safe to share with the watcher thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "overlay/overlay_window_ops.h"

namespace orvandel::testing {

// What the fake answers; every query succeeds unless a test says otherwise.
struct FakeOverlaySetup {
    // Answered by overlay_exists, which does not count toward queries().
    bool exists = true;
    // Make this nullopt to have primary_monitor report a failure.
    std::optional<MonitorArea> monitor = MonitorArea{0, 0, 1920, 1080};
    // Returned by set_position after it logs the request, so a refused move still appears in
    // changes().
    bool position_ok = true;
    // Returned by set_size after logging, as with position_ok.
    bool size_ok = true;
    // nullopt makes cursor_position fail.
    std::optional<PhysicalPoint> cursor = PhysicalPoint{0, 0};
    std::optional<double> scale = 1.0;
    // The window's outer position; nullopt makes outer_position fail.
    std::optional<std::pair<int32_t, int32_t>> outer = std::pair<int32_t, int32_t>{0, 0};
    bool translucent = true;  // whether the desktop shows the overlay see-through
};

class FakeOverlayWindow : public OverlayWindowOps {
public:
    using Setup = FakeOverlaySetup;

    // With no argument, every answer is the default above: one 1920x1080 monitor at the origin,
    // scale 1, and all requests succeeding.
    explicit FakeOverlayWindow(Setup setup = {}) : setup_(std::move(setup)) {}

    // The edit runs while the lock is held. If it calls back into this fake, it deadlocks on the
    // non-recursive mutex.
    void change(const std::function<void(Setup&)>& edit) {
        std::lock_guard lock(mutex_);
        edit(setup_);
    }
    // Window-changing requests, e.g. "position 10 20", "size 1920 1080", "click_through on".
    std::vector<std::string> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    // Works on the copy returned by changes(), so the lock is held only while copying. The prefix
    // test is rfind at position 0.
    std::vector<std::string> click_through_switches() const {
        std::vector<std::string> out;
        for (const std::string& change : changes())
            if (change.rfind("click_through", 0) == 0) out.push_back(change);
        return out;
    }
    // Every list handed to show_drawn, in order.
    std::vector<std::vector<ClickRect>> drawn_reports() const {
        std::lock_guard lock(mutex_);
        return drawn_;
    }
    // Counts calls to primary_monitor, cursor_position, scale_factor and outer_position only.
    int queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    bool overlay_exists() override {
        std::lock_guard lock(mutex_);
        return setup_.exists;
    }
    std::optional<MonitorArea> primary_monitor() override {
        std::lock_guard lock(mutex_);
        ++queries_;
        return setup_.monitor;
    }
    bool set_position(int32_t x, int32_t y) override {
        std::lock_guard lock(mutex_);
        changes_.push_back("position " + std::to_string(x) + " " + std::to_string(y));
        return setup_.position_ok;
    }
    bool set_size(uint32_t width, uint32_t height) override {
        std::lock_guard lock(mutex_);
        changes_.push_back("size " + std::to_string(width) + " " + std::to_string(height));
        return setup_.size_ok;
    }
    bool set_click_through(bool on) override {
        std::lock_guard lock(mutex_);
        changes_.push_back(on ? "click_through on" : "click_through off");
        return true;
    }
    std::optional<PhysicalPoint> cursor_position() override {
        std::lock_guard lock(mutex_);
        ++queries_;
        return setup_.cursor;
    }
    std::optional<double> scale_factor() override {
        std::lock_guard lock(mutex_);
        ++queries_;
        return setup_.scale;
    }
    std::optional<std::pair<int32_t, int32_t>> outer_position() override {
        std::lock_guard lock(mutex_);
        ++queries_;
        return setup_.outer;
    }

    // The list is stored even when translucent is false, so a test sees the request either way.
    bool show_drawn(const std::vector<ClickRect>& drawn) override {
        std::lock_guard lock(mutex_);
        drawn_.push_back(drawn);
        return setup_.translucent;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    Setup setup_;
    std::vector<std::string> changes_;
    std::vector<std::vector<ClickRect>> drawn_;
    int queries_ = 0;
};

}  // namespace orvandel::testing
