#pragma once
// The one entry point through which the framework hands the program's own host commands over.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "commands/overlay_state.h"
#include "commands/overlay_window_ops.h"
#include "framework/command_call.h"
#include "framework/result.h"

namespace orvandel {

struct CommandEnvironment {
    std::shared_ptr<OverlayState> state;
    OverlayWindowOps* overlay = nullptr;  // never null once wired up
    // Runs a task on a worker of the asynchronous runtime; returns without waiting for it.
    std::function<void(std::function<void()>)> run_on_worker;
    // Starts the calendar download for the call's whole argument object and returns at once;
    // calls its last argument once with the answer, from any thread.
    std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)> fetch_ical;
};

// Whether the call was taken. A taken call is answered exactly once (for "fetch_ical" later,
// from a worker, and the call is moved out); a call not taken is left untouched and
// unanswered, so that the framework can reject it as unknown.
bool handle_command(CommandCall& call, const CommandEnvironment& env);

}  // namespace orvandel
