/*
 * Serves the pages' opener operations. open_url opens an address within the permitted URL scope,
 * and reveal_item_in_dir opens the folder holding an existing path. Both go through a
 * BackgroundOpener, whose thread answers the reply. The scope comes from the page permissions in
 * start() or from the second constructor. stop() drains and ends the opener thread.
 */
#include "framework/services/opener_service.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <utility>

#include "framework/application.h"
#include "framework/args.h"
#include "framework/permissions.h"

namespace orvandel {

namespace {

// The address is either a web address in scope or a local folder's file URL.
bool open_with_system(const std::string& address) {
    // The address is parsed in StrictMode, and openUrl's boolean is what the opener reports as
    // opened.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace

// The scope stays empty until start() copies it from the permissions.
OpenerService::OpenerService() : opener_(&open_with_system) {}

OpenerService::OpenerService(BackgroundOpener::Open open, std::vector<std::string> scope)
    : scope_(std::move(scope)), opener_(std::move(open)) {}

void OpenerService::stop() { opener_.stop(); }

Result<StartOutcome> OpenerService::start(Application& app) {
    scope_ = app.context().permissions.url_scope;
    return StartOutcome::Continue;
}

std::vector<ServiceOperation> OpenerService::operations() {
    return {{"open_url", [this](const ServiceCall& call, const Reply& reply) { open_url(call, reply); }},
            {"reveal_item_in_dir",
             [this](const ServiceCall& call, const Reply& reply) { reveal_item_in_dir(call, reply); }}};
}

void OpenerService::open_url(const ServiceCall& call, const Reply& reply) {
    Result<std::string> url = args::read_string(call.arguments, "opener.open_url", "url");
    if (!url) return reply(make_error(url.error()));
    // The scope is checked on the calling thread before anything is queued, so an out-of-scope
    // address never reaches the system opener.
    if (!url_in_scope(scope_, url.value())) {
        return reply(make_error("opener.open_url: " + url.value() + " is outside the allowed scope"));
    }
    // The reply is captured by value and answered later on the opener's thread: null once a
    // handler started, an error otherwise.
    opener_.open(url.value(), [reply](bool opened) {
        if (!opened) return reply(make_error("opener.open_url: no handler could open the address"));
        reply(nlohmann::json(nullptr));
    });
}

void OpenerService::reveal_item_in_dir(const ServiceCall& call, const Reply& reply) {
    Result<std::string> path = args::read_string(call.arguments, "opener.reveal_item_in_dir", "path");
    if (!path) return reply(make_error(path.error()));
    // absolutePath() drops the last path component, so a file opens its own folder and a folder
    // opens its parent.
    const QFileInfo info(QString::fromStdString(path.value()));
    if (!info.exists()) return reply(make_error("opener.reveal_item_in_dir: no such file"));
    // The folder is handed over as a fully encoded file URL.
    const std::string folder = QUrl::fromLocalFile(info.absolutePath()).toString(QUrl::FullyEncoded).toStdString();
    opener_.open(folder, [reply](bool opened) {
        if (!opened) return reply(make_error("opener.reveal_item_in_dir: the folder could not be opened"));
        reply(nlohmann::json(nullptr));
    });
}

}  // namespace orvandel
