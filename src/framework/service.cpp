/*
 * Dispatches a page's call to a service by operation name and checks services against a page's
 * permissions. call builds the operation rows once, on first use, and answers with an error when
 * no row matches or the matching row has no handler. The checks run both ways: every row must be
 * granted and appear once, every grant must have a row, every granted service must exist, and
 * service names must be unique.
 */
#include "framework/service.h"

#include <set>

namespace orvandel {

void Service::call(const ServiceCall& call, const Reply& reply) {
    if (!rows_made_) {
        rows_ = operations();
        rows_made_ = true;
    }
    for (const ServiceOperation& row : rows_) {
        if (row.operation != call.operation) continue;
        if (row.handler) return row.handler(call, reply);
        // Only the first row with the name counts; one without a handler ends the search and the
        // call is answered as not available.
        break;
    }
    reply(make_error(name() + "." + call.operation + " is not available"));
}

Result<void> check_against_grant(Service& service, const PagePermissions& permissions) {
    const std::string name = service.name();
    std::set<std::string> rows;
    for (const ServiceOperation& row : service.operations()) {
        if (!rows.insert(row.operation).second) return make_error(name + "." + row.operation + " has two rows");
        if (!permissions.allows(name, row.operation)) {
            return make_error(name + "." + row.operation + " has a row but is not granted");
        }
    }
    for (const auto& [granted_service, operation] : permissions.allowed) {
        if (granted_service == name && !rows.contains(operation)) {
            return make_error(name + "." + operation + " is granted but has no row");
        }
    }
    return {};
}

Result<void> check_services_against_grant(const std::vector<std::unique_ptr<Service>>& services,
                                          const PagePermissions& permissions) {
    std::set<std::string> names;
    for (const auto& service : services) {
        if (!names.insert(service->name()).second) return make_error("two services are named " + service->name());
        if (Result<void> matches = check_against_grant(*service, permissions); !matches) return matches;
    }
    for (const auto& [service, operation] : permissions.allowed) {
        if (!names.contains(service)) return make_error(service + "." + operation + " is granted but has no service");
    }
    return {};
}

}  // namespace orvandel
