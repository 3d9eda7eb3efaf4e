#pragma once
// The key-value store as a page service: files under the user's data folder named after the
// program's identifier; every opened store is written once more at exit.

#include <memory>

#include "framework/service.h"
#include "framework/services/key_value_store.h"

namespace orvandel {

class StoreService : public Service {
public:
    std::string name() const override { return "store"; }
    Result<StartOutcome> start(Application& app) override;
    std::vector<ServiceOperation> operations() override;
    void stop() override;

private:
    std::unique_ptr<KeyValueStores> stores_;
};

}  // namespace orvandel
