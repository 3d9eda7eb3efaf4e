#pragma once
// A platform service that pages call by service and operation name. Calls reach a service only
// after the page permissions allowed them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/permissions.h"
#include "framework/reply.h"
#include "framework/result.h"

namespace orvandel {

class Application;
class WebWindow;

struct ServiceCall {
    std::string operation;
    nlohmann::json arguments;
    WebWindow* window = nullptr;  // the calling page's window
};

enum class StartOutcome { Continue, ExitNow };

// Answers a call once, on the main thread or from a worker.
using OperationHandler = std::function<void(const ServiceCall&, const Reply&)>;

// One row of a service's table. A row without a handler is an operation the pages are granted
// but this program does not offer: it answers "<service>.<operation> is not available".
struct ServiceOperation {
    std::string operation;
    OperationHandler handler;
};

class Service {
public:
    virtual ~Service() = default;
    virtual std::string name() const = 0;
    // Runs while the application is built, in registration order. ExitNow ends the process
    // with code 0 before any window exists (the single-instance guard's hand-over).
    virtual Result<StartOutcome> start(Application&) { return StartOutcome::Continue; }
    // Every operation of the service, each once: the dispatch and the check against the grant
    // both come from these rows.
    virtual std::vector<ServiceOperation> operations() = 0;
    // The framework's exit work.
    virtual void stop() {}

    // Answers once through the operation's row.
    void call(const ServiceCall& call, const Reply& reply);

private:
    std::vector<ServiceOperation> rows_;
    bool rows_made_ = false;
};

// Whether the rows and the grant name the same operations of this service: a granted operation
// without a row would fall through, a row not granted could never be called.
Result<void> check_against_grant(Service& service, const PagePermissions& permissions);

// The same for every service at start, and also that no two share a name and that every
// granted service is one of them: a granted service without one would fall through too.
Result<void> check_services_against_grant(const std::vector<std::unique_ptr<Service>>& services,
                                          const PagePermissions& permissions);

}  // namespace orvandel
