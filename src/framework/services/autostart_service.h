#pragma once
// Start at logon as a page service.

#include <memory>

#include "framework/service.h"
#include "framework/services/autostart.h"

namespace orvandel {

class AutostartService : public Service {
public:
    std::string name() const override { return "autostart"; }
    Result<StartOutcome> start(Application& app) override;
    std::vector<ServiceOperation> operations() override;

private:
    std::unique_ptr<Autostart> entry_;
};

}  // namespace orvandel
