#include "framework/page_bridge.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_page.h"
#include "framework/bounded_json.h"
#include "framework/application.h"
#include "framework/internal_origin.h"
#include "framework/main_thread.h"
#include "framework/web_window.h"

namespace orvandel {

namespace {

// The channel turns every message into JSON on the main thread: a 20 MB feed in one message
// held it for 0.4 s. Longer texts go in pieces of this many UTF-16 units, one piece
// per turn of the event loop.
constexpr qsizetype kPieceLength = 128 * 1024;

struct PendingReply {
    QPointer<PageBridge> bridge;
    int id = 0;
    bool ok = false;
    std::vector<QString> pieces;  // never empty; the last goes with the reply itself
    size_t next = 0;
};

std::vector<QString> cut_into_pieces(QString text) {
    std::vector<QString> pieces;
    qsizetype from = 0;
    while (text.size() - from > kPieceLength) {
        qsizetype length = kPieceLength;
        // A surrogate pair stays in one piece.
        if (text.at(from + length - 1).isHighSurrogate()) --length;
        pieces.push_back(text.mid(from, length));
        from += length;
    }
    pieces.push_back(from == 0 ? std::move(text) : text.mid(from));
    return pieces;
}

void send_next_piece(const std::shared_ptr<PendingReply>& reply) {
    if (!reply->bridge) return;
    if (reply->next + 1 < reply->pieces.size()) {
        emit reply->bridge->reply_part(reply->id, reply->pieces[reply->next]);
        reply->pieces[reply->next++].clear();
        // Queued even though we are on the main thread: the next piece waits for the next turn.
        if (!main_loop_closed())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [reply] { send_next_piece(reply); }, Qt::QueuedConnection);
        return;
    }
    emit reply->bridge->reply(reply->id, reply->ok, reply->pieces.back());
}

}  // namespace

PageBridge::PageBridge(Application& app, WebWindow& window) : QObject(&window), app_(app), window_(window) {}

void PageBridge::deliver(int listener_id, const QString& event_name, const QString& payload_json) {
    emit event(listener_id, event_name, payload_json);
}

void PageBridge::request(int id, const QString& kind, const QString& name, const QString& operation,
                         const QString& args_json) {
    QPointer<PageBridge> self(this);
    // Answers may come from a worker; they are carried to the main thread, and dropped if the
    // window is gone by then. The text is made and cut where the answer comes from, so that a
    // large feed is turned into JSON on a worker, not on the main thread.
    Reply respond = [self, id](Result<nlohmann::json> answer) {
        auto reply = std::make_shared<PendingReply>();
        reply->bridge = self;
        reply->id = id;
        reply->ok = answer.ok();
        reply->pieces = cut_into_pieces(QString::fromStdString(
            reply->ok ? answer.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      : answer.error()));
        post_to_main([reply] { send_next_piece(reply); });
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
