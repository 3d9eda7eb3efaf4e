#include "app/program_services.h"

#include <string>
#include <utility>

#include "framework/services/autostart_service.h"
#include "framework/services/opener_service.h"
#include "framework/services/store_service.h"
#include "framework/services/unoffered_service.h"
#include "framework/services/window_service.h"

namespace orvandel {

namespace {

struct UnofferedRows {
    std::string service;
    std::vector<std::string> operations;
};

// Granted to the pages, none of it used by them: every call answers "not available".
const std::vector<UnofferedRows>& unoffered_table() {
    static const std::vector<UnofferedRows> table = {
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

std::vector<std::unique_ptr<Service>> program_services(SecondInstanceHandler second_instance) {
    std::vector<std::unique_ptr<Service>> services;
    // The single-instance guard first: a second copy must stop before anything else starts.
    services.push_back(std::make_unique<SingleInstanceGuard>(std::move(second_instance)));
    services.push_back(std::make_unique<AutostartService>());
    services.push_back(std::make_unique<OpenerService>());
    services.push_back(std::make_unique<StoreService>());
    services.push_back(std::make_unique<WindowService>());
    for (const UnofferedRows& rows : unoffered_table())
        services.push_back(std::make_unique<UnofferedService>(rows.service, rows.operations));
    return services;
}

}  // namespace orvandel
