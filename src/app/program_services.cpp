#include "app/program_services.h"

#include <string>
#include <string_view>
#include <utility>

#include "config/page_permissions.h"
#include "framework/services/autostart_service.h"
#include "framework/services/opener_service.h"
#include "framework/services/store_service.h"
#include "framework/services/unoffered_service.h"
#include "framework/services/window_service.h"

namespace orvandel {

namespace {

// Granted to the pages, none of it used by them. Each granted operation of these is a row that
// answers "not available"; the operations are read from the grant, so they stand only there.
constexpr std::string_view kUnofferedServices[] = {"webview", "app", "image", "menu", "tray", "path", "resources"};

std::vector<std::string> granted_operations(const PagePermissions& grant, std::string_view service) {
    std::vector<std::string> operations;
    for (const auto& [granted_service, operation] : grant.allowed)
        if (granted_service == service) operations.push_back(operation);
    return operations;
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
    const PagePermissions grant = page_permissions();
    for (std::string_view service : kUnofferedServices)
        services.push_back(
            std::make_unique<UnofferedService>(std::string(service), granted_operations(grant, service)));
    return services;
}

}  // namespace orvandel
