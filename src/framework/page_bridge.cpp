#include "framework/page_bridge.h"

#include <QPointer>

#include <string>

#include <nlohmann/json.hpp>

#include "framework/app_page.h"
#include "framework/bounded_json.h"
#include "framework/application.h"
#include "framework/internal_origin.h"
#include "framework/main_thread.h"
#include "framework/web_window.h"

namespace orvandel {

PageBridge::PageBridge(Application& app, WebWindow& window) : QObject(&window), app_(app), window_(window) {}

void PageBridge::deliver(int listener_id, const QString& event_name, const QString& payload_json) {
    emit event(listener_id, event_name, payload_json);
}

void PageBridge::request(int id, const QString& kind, const QString& name, const QString& operation,
                         const QString& args_json) {
    QPointer<PageBridge> self(this);
    // Answers may come from a worker; they are carried to the main thread, and dropped if the
    // window is gone by then.
    Reply respond = [self, id](Result<nlohmann::json> answer) {
        post_to_main([self, id, answer = std::move(answer)] {
            if (!self) return;
            if (answer.ok()) emit self->reply(id, true, QString::fromStdString(answer.value().dump()));
            else emit self->reply(id, false, QString::fromStdString(answer.error()));
        });
    };

    BoundedJson decoded = parse_bounded_json(args_json.toStdString());
    if (decoded.fault == JsonFault::TooDeep) {
        respond(make_error("arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
        return;
    }
    if (decoded.fault != JsonFault::None) {
        respond(make_error("arguments are not valid JSON"));
        return;
    }
    nlohmann::json arguments = std::move(decoded.value);

    const QUrl page_url = window_.page()->url();
    if (kind == QLatin1String("invoke")) {
        // Only the program's own pages run host commands.
        if (!is_internal_origin(page_url)) {
            respond(make_error("Command " + name.toStdString() + " not allowed from this page"));
            return;
        }
        app_.dispatch_command(name.toStdString(), std::move(arguments), std::move(respond));
        return;
    }
    if (kind == QLatin1String("call")) {
        app_.dispatch_service_call(window_, origin_of(page_url).toStdString(), name.toStdString(),
                                   operation.toStdString(), std::move(arguments), std::move(respond));
        return;
    }
    respond(make_error("unknown request kind"));
}

}  // namespace orvandel
