#pragma once
// Opens addresses with the system's default handler, only within the URL scope. The handler is
// started on a thread of its own; the call is answered once it has been.

#include <memory>
#include <string>
#include <vector>

#include "framework/service.h"
#include "framework/services/background_opener.h"

namespace orvandel {

class OpenerService : public Service {
public:
    OpenerService();
    // For tests: `open` in place of the system's opener, and this scope without start().
    OpenerService(BackgroundOpener::Open open, std::vector<std::string> scope);

    std::string name() const override { return "opener"; }
    Result<StartOutcome> start(Application& app) override;
    std::vector<ServiceOperation> operations() override;
    void stop() override;

private:
    void open_url(const ServiceCall& call, const Reply& reply);
    void reveal_item_in_dir(const ServiceCall& call, const Reply& reply);

    std::vector<std::string> scope_;
    BackgroundOpener opener_;
};

}  // namespace orvandel
