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

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceHandler handler) : handler_(std::move(handler)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::hand_over(const QString& name, const std::vector<std::string>& arguments) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    nlohmann::json message;
    message["args"] = nlohmann::json::array();
    for (const std::string& a : arguments) message["args"].push_back(a);
    message["cwd"] = QDir::currentPath().toStdString();
    socket.write(QByteArray::fromStdString(message.dump() + "\n"));
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
    return written;
}

Result<StartOutcome> SingleInstanceGuard::start(Application& app) {
    const std::optional<InstanceMark> mark = instance_mark(app.context().identifier);
    if (!mark) {
        std::fprintf(stderr, "single instance: no folder of this user's alone for the mark; starting without it\n");
        return StartOutcome::Continue;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (hand_over(mark->server_name, app.launch_arguments())) return StartOutcome::ExitNow;
        // Nobody answered: the mark is missing or stale (left by a copy that was killed). One
        // starting copy at a time may clear it and listen; the others then hand over to it.
        QLockFile lock(mark->lock_path);
        if (!lock.tryLock(kLockWaitMs)) continue;
        if (hand_over(mark->server_name, app.launch_arguments()))
            return StartOutcome::ExitNow;  // claimed while we waited
        QLocalServer::removeServer(mark->server_name);
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (server_->listen(mark->server_name)) {
            accept_connections(app);
            return StartOutcome::Continue;
        }
        delete server_;
        server_ = nullptr;
        lock.unlock();
        QThread::msleep(50);
    }
    // The mark cannot be set and nobody answers: start as an ordinary copy.
    return StartOutcome::Continue;
}

void SingleInstanceGuard::accept_connections(Application& app) {
    connect(server_, &QLocalServer::newConnection, this, [this, &app] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto finish = [this, &app, socket, buffer] {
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
                if (handler_) handler_(app, arguments, working_dir);
                return true;
            };
            connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, finish] {
                buffer->append(socket->readAll());
                if (buffer->size() > 1 << 20)
                    socket->abort();  // not one of ours
                else if (finish())
                    socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void SingleInstanceGuard::stop() {
    if (server_) server_->close();
}

}  // namespace orvandel
