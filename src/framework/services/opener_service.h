#pragma once
// Opens addresses with the system's default handler, only within the URL scope.

#include <string>
#include <vector>

#include "framework/service.h"

namespace orvandel {

class OpenerService : public Service {
public:
    std::string name() const override { return "opener"; }
    Result<StartOutcome> start(Application& app) override;
    void call(const ServiceCall& call, const Reply& reply) override;

private:
    std::vector<std::string> scope_;
};

}  // namespace orvandel
