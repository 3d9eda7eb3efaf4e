/*
 * Implements the overlay window operations on the window labelled kOverlayWindowLabel. Each
 * operation looks the window up afresh inside a call run on the main thread, so each one sees
 * whether the window exists at that moment.
 */
#include "overlay/qt_overlay_window_ops.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "config/windows.h"
#include "framework/application.h"
#include "framework/main_thread.h"
#include "framework/web_window.h"
#include "overlay/overlay_shape.h"

namespace orvandel {

std::optional<MonitorArea> primary_monitor_area() {
    QScreen* screen = QGuiApplication::screenAt(QPoint(0, 0));
    if (!screen) return std::nullopt;
    // Screen geometry is in logical pixels; multiplying by the device pixel ratio and rounding
    // gives physical ones, so a 1920-wide screen at ratio 1.5 reports 2880.
    const double ratio = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    return MonitorArea{static_cast<int32_t>(std::lround(g.x() * ratio)),
                       static_cast<int32_t>(std::lround(g.y() * ratio)),
                       static_cast<uint32_t>(std::lround(g.width() * ratio)),
                       static_cast<uint32_t>(std::lround(g.height() * ratio))};
}

bool QtOverlayWindowOps::overlay_exists() {
    // When run_on_main gives no answer, the window counts as absent.
    return run_on_main<bool>([this]() -> std::optional<bool> { return app_.window(kOverlayWindowLabel) != nullptr; })
        .value_or(false);
}

std::optional<MonitorArea> QtOverlayWindowOps::primary_monitor() {
    return run_on_main<MonitorArea>([] { return primary_monitor_area(); });
}

bool QtOverlayWindowOps::set_position(int32_t x, int32_t y) {
    return run_on_main<bool>([this, x, y]() -> std::optional<bool> {
               WebWindow* w = app_.window(kOverlayWindowLabel);
               // False both when the window is gone and when the move itself fails.
               return w && w->set_physical_position(x, y).ok();
           })
        .value_or(false);
}

bool QtOverlayWindowOps::set_size(uint32_t width, uint32_t height) {
    return run_on_main<bool>([this, width, height]() -> std::optional<bool> {
               WebWindow* w = app_.window(kOverlayWindowLabel);
               return w && w->set_physical_size(width, height).ok();
           })
        .value_or(false);
}

bool QtOverlayWindowOps::set_click_through(bool on) {
    // Captures the application rather than this object, queues the switch without waiting, and
    // always answers true, whatever the queued call later does.
    Application* app = &app_;
    post_to_main([app, on] {
        if (WebWindow* w = app->window(kOverlayWindowLabel)) (void)w->set_click_through(on);
    });
    return true;
}

std::optional<PhysicalPoint> QtOverlayWindowOps::cursor_position() {
    return run_on_main<PhysicalPoint>([]() -> std::optional<PhysicalPoint> {
        const QPoint p = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(p);
        // The cursor is scaled by the ratio of the screen under it, or of the primary screen when
        // no screen holds the point.
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        const double ratio = screen->devicePixelRatio();
        return PhysicalPoint{p.x() * ratio, p.y() * ratio};
    });
}

std::optional<double> QtOverlayWindowOps::scale_factor() {
    return run_on_main<double>([this]() -> std::optional<double> {
        WebWindow* w = app_.window(kOverlayWindowLabel);
        if (!w) return std::nullopt;
        return w->scale_factor();
    });
}

std::optional<std::pair<int32_t, int32_t>> QtOverlayWindowOps::outer_position() {
    return run_on_main<std::pair<int32_t, int32_t>>([this]() -> std::optional<std::pair<int32_t, int32_t>> {
        WebWindow* w = app_.window(kOverlayWindowLabel);
        if (!w) return std::nullopt;
        const QPoint p = w->physical_outer_position();
        return std::pair<int32_t, int32_t>{p.x(), p.y()};
    });
}

bool QtOverlayWindowOps::show_drawn(const std::vector<ClickRect>& drawn) {
    // drawn is captured by value, so the main thread works on its own copy.
    return run_on_main<bool>([this, drawn]() -> std::optional<bool> {
               WebWindow* w = app_.window(kOverlayWindowLabel);
               OverlayShape* shape = w ? OverlayShape::of(*w) : nullptr;
               // Without a window or a shape nothing is hidden, so this, like an empty answer from
               // run_on_main, reports true as if the desktop were see-through.
               if (!shape) return true;
               return shape->show_drawn(drawn);
           })
        .value_or(true);
}

}  // namespace orvandel
