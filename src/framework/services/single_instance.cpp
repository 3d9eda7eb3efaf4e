#include "framework/services/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/application.h"
#include "framework/bounded_json.h"
#include "framework/platform/single_instance_mark.h"

namespace orvandel {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAttempts = 20;
// Held only while one starting copy clears a stale mark and listens.
constexpr int kLockWaitMs = 5000;
// More than this from one connection is not one of ours.
constexpr qsizetype kReceiveBound = 1 << 20;

}  // namespace

std::string hand_over_message(const std::vector<std::string>& arguments, const std::string& working_dir) {
    nlohmann::json message;
    message["args"] = nlohmann::json::array();
    for (const std::string& a : arguments) message["args"].push_back(a);
    message["cwd"] = working_dir;
    return message.dump() + "\n";
}

HandOverResult hand_over(const QString& server_name, const std::vector<std::string>& arguments,
                         const std::string& working_dir) {
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return HandOverResult::Unreachable;
    socket.write(QByteArray::fromStdString(hand_over_message(arguments, working_dir)));
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
    return written ? HandOverResult::Delivered : HandOverResult::Unreachable;
}

HandOverListener::HandOverListener(Callback callback, QObject* parent)
    : QObject(parent), callback_(std::move(callback)) {}

bool HandOverListener::listen(const QString& server_name) {
    QLocalServer::removeServer(server_name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(server_name)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto finish = [this, buffer] {
                const int end = buffer->indexOf('\n');
                if (end < 0) return false;
                nlohmann::json message = parse_bounded_json(buffer->left(end).toStdString()).value;
                std::vector<std::string> arguments;
                std::string working_dir;
                if (message.is_object()) {
                    if (message.contains("args") && message["args"].is_array()) {
                        for (const auto& a : message["args"]) {
                            if (a.is_string()) arguments.push_back(a.get<std::string>());
                        }
                    }
                    if (message.contains("cwd") && message["cwd"].is_string()) working_dir = message["cwd"];
                }
                if (callback_) callback_(arguments, working_dir);
                return true;
            };
            connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, finish] {
                buffer->append(socket->readAll());
                if (buffer->size() > kReceiveBound)
                    socket->abort();  // not one of ours
                else if (finish())
                    socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void HandOverListener::close() {
    if (server_) server_->close();
}

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceHandler handler) : handler_(std::move(handler)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

Result<StartOutcome> SingleInstanceGuard::start(Application& app) {
    const std::optional<InstanceMark> mark = instance_mark(app.context().identifier);
    if (!mark) {
        std::fprintf(stderr, "single instance: no folder of this user's alone for the mark; starting without it\n");
        return StartOutcome::Continue;
    }
    const std::vector<std::string>& arguments = app.launch_arguments();
    const std::string working_dir = QDir::currentPath().toStdString();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (hand_over(mark->server_name, arguments, working_dir) == HandOverResult::Delivered)
            return StartOutcome::ExitNow;
        // Nobody answered: the mark is missing or stale (left by a copy that was killed). One
        // starting copy at a time may clear it and listen; the others then hand over to it.
        QLockFile lock(mark->lock_path);
        if (!lock.tryLock(kLockWaitMs)) continue;
        if (hand_over(mark->server_name, arguments, working_dir) == HandOverResult::Delivered)
            return StartOutcome::ExitNow;  // claimed while we waited
        listener_ = new HandOverListener(
            [this, &app](const std::vector<std::string>& args, const std::string& cwd) {
                if (handler_) handler_(app, args, cwd);
            },
            this);
        if (listener_->listen(mark->server_name)) return StartOutcome::Continue;
        delete listener_;
        listener_ = nullptr;
        lock.unlock();
        QThread::msleep(50);
    }
    // The mark cannot be set and nobody answers: start as an ordinary copy.
    return StartOutcome::Continue;
}

void SingleInstanceGuard::stop() {
    if (listener_) listener_->close();
}

}  // namespace orvandel
