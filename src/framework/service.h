#pragma once
// A platform service that pages call by service and operation name. Calls reach a service only
// after the page permissions allowed them.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace orvandel {

class Application;
class WebWindow;

using Reply = std::function<void(Result<nlohmann::json>)>;

struct ServiceCall {
    std::string operation;
    nlohmann::json arguments;
    WebWindow* window = nullptr;  // the calling page's window
};

enum class StartOutcome { Continue, ExitNow };

class Service {
public:
    virtual ~Service() = default;
    virtual std::string name() const = 0;
    // Runs while the application is built, in registration order. ExitNow ends the process
    // with code 0 before any window exists (the single-instance guard's hand-over).
    virtual Result<StartOutcome> start(Application&) { return StartOutcome::Continue; }
    // Answers once, on the main thread or from a worker.
    virtual void call(const ServiceCall& call, const Reply& reply) = 0;
    // The framework's exit work.
    virtual void stop() {}
};

}  // namespace orvandel
