#include "framework/services/autostart_service.h"

#include "framework/application.h"

namespace orvandel {

Result<StartOutcome> AutostartService::start(Application& app) {
    // The entry starts the program with no arguments.
    entry_ = std::make_unique<SystemAutostart>(app.context().identifier, running_executable_path(),
                                               app.context().product_name);
    return StartOutcome::Continue;
}

void AutostartService::call(const ServiceCall& call, const Reply& reply) {
    if (!entry_) return reply(make_error("autostart is not ready"));
    const std::string& op = call.operation;
    auto failed = [&](const std::string& error) { reply(make_error("autostart." + op + ": " + error)); };
    if (op == "is_enabled") {
        Result<bool> enabled = entry_->is_enabled();
        return enabled ? reply(nlohmann::json(enabled.value())) : failed(enabled.error());
    }
    if (op == "enable" || op == "disable") {
        Result<void> done = op == "enable" ? entry_->enable() : entry_->disable();
        return done ? reply(nlohmann::json(nullptr)) : failed(done.error());
    }
    reply(make_error("autostart." + op + " is not available"));
}

}  // namespace orvandel
