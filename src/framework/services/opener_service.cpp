#include "framework/services/opener_service.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "framework/application.h"
#include "framework/args.h"
#include "framework/permissions.h"

namespace orvandel {

Result<StartOutcome> OpenerService::start(Application& app) {
    scope_ = app.context().permissions.url_scope;
    return StartOutcome::Continue;
}

std::vector<ServiceOperation> OpenerService::operations() {
    return {{"open_url", [this](const ServiceCall& call, const Reply& reply) { open_url(call, reply); }},
            {"reveal_item_in_dir", [](const ServiceCall& call, const Reply& reply) { reveal_item_in_dir(call, reply); }}};
}

void OpenerService::open_url(const ServiceCall& call, const Reply& reply) const {
    Result<std::string> url = args::read_string(call.arguments, "opener.open_url", "url");
    if (!url) return reply(make_error(url.error()));
    if (!url_in_scope(scope_, url.value())) {
        return reply(make_error("opener.open_url: " + url.value() + " is outside the allowed scope"));
    }
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url.value()), QUrl::StrictMode))) {
        return reply(make_error("opener.open_url: no handler could open the address"));
    }
    return reply(nlohmann::json(nullptr));
}

void OpenerService::reveal_item_in_dir(const ServiceCall& call, const Reply& reply) {
    Result<std::string> path = args::read_string(call.arguments, "opener.reveal_item_in_dir", "path");
    if (!path) return reply(make_error(path.error()));
    const QFileInfo info(QString::fromStdString(path.value()));
    if (!info.exists()) return reply(make_error("opener.reveal_item_in_dir: no such file"));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) {
        return reply(make_error("opener.reveal_item_in_dir: the folder could not be opened"));
    }
    return reply(nlohmann::json(nullptr));
}

}  // namespace orvandel
