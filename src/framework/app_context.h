#pragma once
// What the framework builds an application from: identity, window definitions, page
// permissions, the application icon and the embedded assets. Built once, then read-only.

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/permissions.h"

namespace orvandel {

struct WindowDefinition {
    std::string label;
    QString page;  // an application page of the asset table, e.g. "index.html"
    QString title;
    QSize inner_size{800, 600};  // logical pixels
    std::optional<QSize> min_inner_size;
    bool centred = false;
    // Each time it is shown, the window and its minimum size shrink where needed to fit the
    // available area of its screen, frame included; the page scrolls inside.
    bool fit_to_screen = false;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool focus = true;  // takes the focus when created
    bool skip_taskbar = false;
    bool every_desktop = false;  // shown on every virtual desktop
    bool zoom_shortcuts = true;  // page zoom by keyboard and mouse wheel
    bool autoplay_without_gesture = false;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;                 // reverse-domain; names the store folder and single-instance key
    std::vector<WindowDefinition> windows;  // created hidden or shown when the loop is ready
    PagePermissions permissions;
    std::optional<QImage> icon;
    AssetProvider assets;
    // Switches for the web engine, process-wide (it takes them only at start-up).
    std::vector<std::string> engine_arguments;
};

}  // namespace orvandel
