/*
 * Builds the pages' grant from a fixed table of platform services and their operations, flattening
 * each service and operation into one allowed pair. It then names the two windows the grant covers
 * and the address patterns the URL opener accepts. The table is a function-local static, built on
 * the first call and shared by later ones, while page_permissions returns a new value each time.
 */
#include "config/page_permissions.h"

#include <string_view>
#include <vector>

#include "config/windows.h"

namespace orvandel {

namespace {

// The views refer to string literals, which have static storage, so they outlive the table.
struct ServiceGrant {
    std::string_view service;
    std::vector<std::string_view> operations;
};

// The same grant for both windows. What a page needs beyond it (moving the overlay, letting
// the mouse through, downloading a calendar) is done by host commands.
const std::vector<ServiceGrant>& grant_table() {
    // Initialised once, on first use; C++ makes that initialisation thread-safe.
    static const std::vector<ServiceGrant> table = {
        {"store",
         {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
          "reload", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"autostart", {"is_enabled", "enable", "disable"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        // Only showing, hiding, focusing and queries: moving, resizing, closing, always on top and
        // click-through stay with the host.
        {"window",
         {"show",
          "hide",
          "set_focus",
          "toggle_maximize",
          "title",
          "theme",
          "scale_factor",
          "inner_position",
          "outer_position",
          "inner_size",
          "outer_size",
          "current_monitor",
          "primary_monitor",
          "available_monitors",
          "monitor_from_point",
          "cursor_position",
          "list_windows",
          "is_visible",
          "is_focused",
          "is_maximized",
          "is_minimized",
          "is_fullscreen",
          "is_resizable",
          "is_maximizable",
          "is_minimizable",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_always_on_top",
          "activity_name",
          "scene_identifier"}},
        {"webview", {"list_webviews", "position", "size", "toggle_devtools"}},
        {"app",
         {"name", "version", "identifier", "framework_version", "bundle_type", "supports_multiple_windows",
          "register_listener", "remove_listener"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "create_default",
          "get",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "is_checked",
          "set_checked",
          "set_accelerator",
          "set_icon",
          "popup",
          "set_as_app_menu",
          "set_as_window_menu",
          "set_as_help_menu",
          "set_as_windows_menu"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"resources", {"close"}},
    };
    return table;
}

}  // namespace

PagePermissions page_permissions() {
    PagePermissions permissions;
    // Operation names such as "new" or "get" appear under several services and are told apart only
    // by the service in each pair.
    for (const ServiceGrant& grant : grant_table())
        for (std::string_view operation : grant.operations)
            permissions.allowed.emplace(std::string(grant.service), std::string(operation));
    // The same grant holds for both windows, named by the constants shared with the window
    // definitions.
    permissions.window_labels = {kMainWindowLabel, kOverlayWindowLabel};
    // Only these four schemes may be opened; the wildcard after each scheme accepts any rest of
    // the address.
    permissions.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return permissions;
}

}  // namespace orvandel
