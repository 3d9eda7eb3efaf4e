/*
 * Handles the settings window's lifecycle. A close request hides the window while the tray holds
 * the icon and ends the program otherwise. The tray items show the settings, send the overlay a
 * demo event or end the program, and a second launch shows the settings.
 */
#include "app/handlers.h"

#include "config/windows.h"
#include "framework/application.h"
#include "framework/web_window.h"

namespace orvandel {

void show_settings_window(Application& app) {
    WebWindow* main = app.window(kMainWindowLabel);
    // Without the window nothing happens; the results of showing and focusing are ignored.
    if (!main) return;
    (void)main->show_window();
    (void)main->set_focus();
}

void handle_main_window_event(Application& app, WebWindow& window, WindowEvent& event) {
    if (window.label() != kMainWindowLabel || event.kind != WindowEvent::Kind::CloseRequested) return;
    // The close is always cancelled: the window is then either hidden or the whole program exits.
    event.prevent_close();
    // Decided now, not at the start: at logon the panel's tray often comes up after the program.
    if (!app.tray_holds_icon()) {
        app.request_exit(0);
        return;
    }
    (void)window.hide_window();
}

void handle_tray_menu_event(Application& app, const std::string& item_id) {
    if (item_id == kTraySettingsItem) {
        show_settings_window(app);
    } else if (item_id == kTrayDemoItem) {
        (void)app.emit_event_to(kOverlayWindowLabel, "demo-flight", nullptr);
    } else if (item_id == kTrayQuitItem) {
        app.request_exit(0);
    }
}

void handle_second_instance(Application& app, const std::vector<std::string>&, const std::string&) {
    show_settings_window(app);
}

}  // namespace orvandel
