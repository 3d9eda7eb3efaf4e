#pragma once
// The one entry point through which the framework hands the program's own host commands over,
// and the table it dispatches from: one row per command, as a service has one per operation.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/command_call.h"
#include "framework/reply.h"
#include "overlay/overlay_state.h"
#include "overlay/overlay_window_ops.h"

namespace orvandel {

// What the commands' bodies work on.
struct CommandEnvironment {
    std::shared_ptr<OverlayState> state;
    OverlayWindowOps* overlay = nullptr;  // never null once wired up
    // Runs a task on a worker of the asynchronous runtime; returns without waiting for it.
    std::function<void(std::function<void()>)> run_on_worker;
    // Starts the calendar download for the call's whole argument object and returns at once;
    // calls its reply once with the answer, from any thread.
    std::function<void(const nlohmann::json&, Reply)> fetch_ical;
};

// Decodes the call's arguments, runs the command and answers once through `reply`: at once, or
// later from any thread with a copy of it. A decoding failure answers the invalid-args text and
// runs nothing.
using CommandBody = void (*)(const CommandCall& call, const Reply& reply, const CommandEnvironment& env);

struct HostCommand {
    std::string_view name;
    CommandBody body;
};

// Every host command of the program, each once; a new command is one more row.
std::span<const HostCommand> host_commands();

// Whether the call was taken: a name with a row (compared byte for byte) runs that row's body,
// which answers the call exactly once; a call without a row is left unanswered, so that the
// framework can reject it as unknown.
bool handle_command(const CommandCall& call, const Reply& reply, const CommandEnvironment& env);

}  // namespace orvandel
