#include "commands/handle_command.h"

#include <memory>
#include <utility>

#include "framework/args.h"
#include "overlay/click_rect_decoding.h"
#include "overlay/overlay_commands.h"

namespace orvandel {

namespace {

Result<nlohmann::json> null_answer() { return Result<nlohmann::json>(nlohmann::json(nullptr)); }

void run_set_flight_active(const CommandCall& call, const Reply& reply, const CommandEnvironment& env) {
    auto active = args::read_bool(call.arguments, call.name, "active");
    if (!active) return reply(make_error(active.error()));
    set_flight_active(*env.overlay, *env.state, active.value());
    reply(null_answer());
}

void run_set_click_rects(const CommandCall& call, const Reply& reply, const CommandEnvironment& env) {
    auto rects = read_rects_argument(call.arguments);
    if (!rects) return reply(make_error(rects.error()));
    set_click_rects(*env.state, std::move(rects).value());
    // The overlay takes the clicks there: on a desktop without see-through it must show them.
    (void)show_scene_parts(*env.overlay, *env.state);
    reply(null_answer());
}

void run_set_drawn_rects(const CommandCall& call, const Reply& reply, const CommandEnvironment& env) {
    auto rects = read_rects_argument(call.arguments, call.name);
    if (!rects) return reply(make_error(rects.error()));
    const bool translucent = set_drawn_rects(*env.overlay, *env.state, std::move(rects).value());
    reply(Result<nlohmann::json>(nlohmann::json{{"translucent", translucent}}));
}

void start_fetch_ical(const CommandCall& call, const Reply& reply, const CommandEnvironment& env) {
    // The download waits on its host without holding any thread of ours. Its answer is handed
    // to a worker, where turning a large text into the reply costs neither the main thread nor
    // the other downloads anything.
    env.fetch_ical(call.arguments, [reply, run_on_worker = env.run_on_worker](Result<nlohmann::json> answer) {
        auto shared = std::make_shared<Result<nlohmann::json>>(std::move(answer));
        run_on_worker([reply, shared] { reply(std::move(*shared)); });
    });
}

constexpr HostCommand kHostCommands[] = {
    {"set_flight_active", run_set_flight_active},
    {"set_click_rects", run_set_click_rects},
    {"set_drawn_rects", run_set_drawn_rects},
    {"fetch_ical", start_fetch_ical},
};

}  // namespace

std::span<const HostCommand> host_commands() { return kHostCommands; }

bool handle_command(const CommandCall& call, const Reply& reply, const CommandEnvironment& env) {
    for (const HostCommand& command : kHostCommands) {
        if (command.name != call.name) continue;
        command.body(call, reply, env);
        return true;
    }
    return false;
}

}  // namespace orvandel
