#include "framework/services/store_service.h"

#include "framework/application.h"

namespace orvandel {

Result<StartOutcome> StoreService::start(Application& app) {
    stores_ = std::make_unique<KeyValueStores>(KeyValueStores::default_folder(app.context().identifier));
    return StartOutcome::Continue;
}

void StoreService::call(const ServiceCall& call, const Reply& reply) {
    if (!stores_) return reply(make_error("store is not ready"));
    reply(stores_->call(call.operation, call.arguments));
}

void StoreService::stop() {
    if (stores_) stores_->save_all();
}

}  // namespace orvandel
