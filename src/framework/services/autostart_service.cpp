/*
 * Exposes the platform's start-at-logon entry to pages as three operations. is_enabled answers a
 * boolean, and enable and disable answer null. All three wait until start() has built the entry.
 */
#include "framework/services/autostart_service.h"

#include "framework/application.h"

namespace orvandel {

// The entry is named by the program's identifier and shown by its product name. When the product
// name is empty, SystemAutostart falls back to the identifier.
Result<StartOutcome> AutostartService::start(Application& app) {
    // The entry starts the program with no arguments.
    entry_ = std::make_unique<SystemAutostart>(app.context().identifier, running_executable_path(),
                                               app.context().product_name);
    return StartOutcome::Continue;
}

std::vector<ServiceOperation> AutostartService::operations() {
    // The entry exists once the service has started; every answer names the operation.
    auto on_entry = [this](auto body) -> OperationHandler {
        return [this, body](const ServiceCall& call, const Reply& reply) {
            if (!entry_) return reply(make_error("autostart is not ready"));
            auto failed = [&](const std::string& error) {
                reply(make_error("autostart." + call.operation + ": " + error));
            };
            body(*entry_, reply, failed);
        };
    };
    // change turns the Autostart::enable or disable member pointer into such a body. Success
    // answers null and failure goes through failed.
    auto change = [](Result<void> (Autostart::*step)()) {
        return [step](Autostart& entry, const Reply& reply, const auto& failed) {
            Result<void> done = (entry.*step)();
            done ? reply(nlohmann::json(nullptr)) : failed(done.error());
        };
    };
    return {
        {"is_enabled", on_entry([](Autostart& entry, const Reply& reply, const auto& failed) {
             Result<bool> enabled = entry.is_enabled();
             enabled ? reply(nlohmann::json(enabled.value())) : failed(enabled.error());
         })},
        {"enable", on_entry(change(&Autostart::enable))},
        {"disable", on_entry(change(&Autostart::disable))},
    };
}

}  // namespace orvandel
