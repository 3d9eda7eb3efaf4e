#include "commands/handle_command.h"

#include <memory>
#include <utility>

#include "commands/click_rect_decoding.h"
#include "commands/overlay_commands.h"
#include "framework/args.h"

namespace orvandel {

namespace {

Result<nlohmann::json> null_answer() { return Result<nlohmann::json>(nlohmann::json(nullptr)); }

}  // namespace

bool handle_command(CommandCall& call, const CommandEnvironment& env) {
    if (call.name == "set_flight_active") {
        auto active = args::read_bool(call.arguments, "set_flight_active", "active");
        if (!active) {
            call.respond(make_error(active.error()));
            return true;
        }
        set_flight_active(*env.overlay, *env.state, active.value());
        call.respond(null_answer());
        return true;
    }
    if (call.name == "set_click_rects") {
        auto rects = read_rects_argument(call.arguments);
        if (!rects) {
            call.respond(make_error(rects.error()));
            return true;
        }
        set_click_rects(*env.state, std::move(rects).value());
        call.respond(null_answer());
        return true;
    }
    if (call.name == "fetch_ical") {
        // The download waits on its host without holding any thread of ours. Its answer is
        // handed to a worker, where turning a large text into the reply costs neither the main
        // thread nor the other downloads anything.
        auto respond = std::move(call.respond);
        env.fetch_ical(call.arguments, [respond, run_on_worker = env.run_on_worker](Result<nlohmann::json> answer) {
            auto shared = std::make_shared<Result<nlohmann::json>>(std::move(answer));
            run_on_worker([respond, shared] { respond(std::move(*shared)); });
        });
        return true;
    }
    return false;
}

}  // namespace orvandel
