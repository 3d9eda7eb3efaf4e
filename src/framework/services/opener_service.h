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
    std::vector<ServiceOperation> operations() override;

private:
    void open_url(const ServiceCall& call, const Reply& reply) const;
    static void reveal_item_in_dir(const ServiceCall& call, const Reply& reply);

    std::vector<std::string> scope_;
};

}  // namespace orvandel
