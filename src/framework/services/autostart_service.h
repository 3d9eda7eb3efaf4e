#pragma once
// Start at logon as a page service: is_enabled, enable, disable.

#include <memory>

#include "framework/service.h"
#include "framework/services/autostart.h"

namespace orvandel {

class AutostartService : public Service {
public:
    std::string name() const override { return "autostart"; }
    Result<StartOutcome> start(Application& app) override;
    void call(const ServiceCall& call, const Reply& reply) override;

private:
    std::unique_ptr<Autostart> entry_;
};

}  // namespace orvandel
