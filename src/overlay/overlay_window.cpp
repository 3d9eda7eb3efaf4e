#include "overlay/overlay_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "config/windows.h"
#include "framework/application.h"
#include "framework/web_window.h"
#include "overlay/overlay_cursor_watcher.h"
#include "overlay/overlay_kept_shown.h"
#include "overlay/overlay_page_lost.h"
#include "overlay/overlay_shape.h"
#include "overlay/overlay_state.h"
#include "overlay/qt_overlay_window_ops.h"

namespace orvandel {

WindowDefinition overlay_window_definition() {
    WindowDefinition w;
    w.label = kOverlayWindowLabel;
    w.page = QString::fromUtf8(kOverlayWindowPage);
    w.title = QString::fromUtf8(kOverlayWindowTitle);
    w.transparent = true;
    w.decorations = false;
    w.resizable = false;
    w.always_on_top = true;
    w.focus = false;
    w.skip_taskbar = true;
    w.every_desktop = true;
    w.shadow = false;
    w.visible = true;
    // The engine's own form of "--autoplay-policy=no-user-gesture-required": the scenes'
    // sounds start without a click.
    w.autoplay_without_gesture = true;
    // Its scenes are laid out for the screen as it is.
    w.zoom_shortcuts = false;
    return w;
}

namespace {

// Fits the overlay to the primary monitor again whenever the screens change (a resolution or
// scale change, a monitor plugged in): a scene on screen then lays out in the new viewport.
void follow_primary_monitor(WebWindow* overlay) {
    const auto refit = [overlay] {
        if (std::optional<MonitorArea> monitor = primary_monitor_area()) {
            (void)overlay->set_physical_position(monitor->x, monitor->y);
            (void)overlay->set_physical_size(monitor->width, monitor->height);
        }
    };
    const auto watch = [overlay, refit](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, overlay, refit);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, overlay, [watch, refit](QScreen* screen) {
        watch(screen);
        refit();
    });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, overlay, refit);
}

}  // namespace

Result<void> create_overlay_window(Application& app, std::shared_ptr<OverlayState> state) {
    // The overlay window is mapped only once fitted to the monitor: a window manager places
    // a window by the geometry it is mapped with, and one shown at its default size could be
    // left off the screen's corner when the fit arrives late.
    WindowDefinition definition = overlay_window_definition();
    const bool show_when_fitted = definition.visible;
    definition.visible = false;
    Result<WebWindow*> created = app.create_window(definition);
    if (!created) return make_error(created.error());
    WebWindow* overlay = created.value();
    end_flight_when_page_lost(app, *overlay, state);
    keep_overlay_shown(*overlay);

    // The primary monitor's whole area, in physical pixels.
    if (std::optional<MonitorArea> monitor = primary_monitor_area()) {
        if (Result<void> r = overlay->set_physical_position(monitor->x, monitor->y); !r) return make_error(r.error());
        if (Result<void> r = overlay->set_physical_size(monitor->width, monitor->height); !r) {
            return make_error(r.error());
        }
    }

    follow_primary_monitor(overlay);

    // Click-through on, then on screen: the overlay never takes a click before a flight.
    if (Result<void> r = overlay->set_click_through(true); !r) return make_error(r.error());
    // Nor does it hide anything before a flight, on a desktop that cannot show it see-through.
    new OverlayShape(*overlay);
    if (show_when_fitted) {
        if (Result<void> r = overlay->show_window(); !r) return make_error(r.error());
    }
    return {};
}

void start_overlay_cursor_watcher(Application& app, std::shared_ptr<OverlayState> state) {
    // The cursor watcher makes the overlay take clicks over its buttons; it runs for the life
    // of the process.
    try {
        std::thread watcher(watch_overlay_cursor, std::make_shared<QtOverlayWindowOps>(app), std::move(state));
        watcher.detach();
    } catch (const std::system_error&) {
        app.fail_start("failed to spawn thread");
    }
}

}  // namespace orvandel
