/*
 * The start-up hook. It creates the overlay window, then a tray icon from the context's icon with
 * three menu items, and shows the settings window when no tray exists. It starts the cursor
 * watcher last. An overlay or tray error is returned as a setup error, while a missing icon is
 * reported through fail_start.
 */
#include "app/setup_app.h"

#include <iostream>

#include "app/handlers.h"
#include "config/windows.h"
#include "framework/application.h"
#include "framework/tray_icon.h"
#include "overlay/overlay_state.h"
#include "overlay/overlay_window.h"

namespace orvandel {

Result<void> setup_app(Application& app, std::shared_ptr<OverlayState> state) {
#ifdef ORVANDEL_FAIL_SETUP
    return make_error("test build: setup refused");  // a test-only executable, never shipped
#endif
    // The overlay comes first; if it fails, no tray icon is created.
    if (Result<void> r = create_overlay_window(app, state); !r) return make_error(r.error());

    // The tray icon and its menu: the only way to the settings and to "Esci".
    const std::optional<QImage>& icon = app.context().icon;
    if (!icon || icon->isNull()) {
        app.fail_start("the application context has no application icon");
        // The start failure has already been reported through fail_start, so setup itself returns
        // success.
        return {};
    }
    TrayIconDefinition tray;
    tray.id = kTrayIconId;
    tray.icon = *icon;
    tray.tooltip = QStringLiteral("Orvandel — le tue call in arrivo");
    // Enabled, no accelerator, no separators.
    tray.menu = {{kTraySettingsItem, QStringLiteral("Impostazioni…"), true, {}},
                 {kTrayDemoItem, QStringLiteral("Prova animazione ✨"), true, {}},
                 {kTrayQuitItem, QStringLiteral("Esci"), true, {}}};
    tray.menu_on_left_click = true;
    tray.on_menu_item = handle_tray_menu_event;
    if (Result<void> r = app.add_tray_icon(tray); !r) return make_error(r.error());
    // add_tray_icon can succeed even when the desktop has no tray to show the icon in.
    if (!app.has_tray()) {
        std::cerr << "no system tray found: showing the settings window; closing it ends the program" << std::endl;
        show_settings_window(app);
    }

    // Starts last, once the overlay window exists, sharing its state.
    start_overlay_cursor_watcher(app, state);
    return {};
}

}  // namespace orvandel
