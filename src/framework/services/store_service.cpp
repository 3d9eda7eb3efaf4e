#include "framework/services/store_service.h"

#include "framework/application.h"

namespace orvandel {

Result<StartOutcome> StoreService::start(Application& app) {
    stores_ = std::make_unique<KeyValueStores>(KeyValueStores::default_folder(app.context().identifier));
    return StartOutcome::Continue;
}

std::vector<ServiceOperation> StoreService::operations() {
    // The store's own rows, each reached directly: every operation takes the file name ("path")
    // and, as it needs, "key" and "value".
    std::vector<ServiceOperation> rows;
    for (const KeyValueStores::Operation& operation : KeyValueStores::operations()) {
        rows.push_back({std::string(operation.name), [this, &operation](const ServiceCall& call, const Reply& reply) {
                            if (!stores_) return reply(make_error("store is not ready"));
                            reply(stores_->call(operation, call.arguments));
                        }});
    }
    return rows;
}

void StoreService::stop() {
    if (stores_) stores_->save_all();
}

}  // namespace orvandel
