#include "framework/services/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <nlohmann/json.hpp>

#include "framework/application.h"

namespace orvandel {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAttempts = 20;

QString user_name() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = QDir::home().dirName();
    return user;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceHandler handler) : handler_(std::move(handler)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::server_name(const std::string& identifier) {
    // Hashed so that any user name makes a valid socket or pipe name.
    const QByteArray key = (QString::fromStdString(identifier) + QLatin1Char('|') + user_name()).toUtf8();
    return QString::fromStdString(identifier) + QLatin1Char('-') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstanceGuard::hand_over(const QString& name) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    nlohmann::json message;
    message["args"] = nlohmann::json::array();
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& a : arguments) message["args"].push_back(a.toStdString());
    message["cwd"] = QDir::currentPath().toStdString();
    socket.write(QByteArray::fromStdString(message.dump() + "\n"));
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
    return written;
}

Result<StartOutcome> SingleInstanceGuard::start(Application& app) {
    const QString name = server_name(app.context().identifier);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (hand_over(name)) return StartOutcome::ExitNow;
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server_->listen(name)) {
            accept_connections(app);
            return StartOutcome::Continue;
        }
        // Another copy is starting at this very moment: it owns the mark, so hand over to it.
        delete server_;
        server_ = nullptr;
        QThread::msleep(50);
    }
    // The mark is set but nobody answers: start as an ordinary copy.
    return StartOutcome::Continue;
}

void SingleInstanceGuard::accept_connections(Application& app) {
    connect(server_, &QLocalServer::newConnection, this, [this, &app] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto finish = [this, &app, socket, buffer] {
                const int end = buffer->indexOf('\n');
                if (end < 0) return false;
                nlohmann::json message = nlohmann::json::parse(buffer->left(end).toStdString(), nullptr, false);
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
                if (buffer->size() > 1 << 20) socket->abort();  // not one of ours
                else if (finish()) socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void SingleInstanceGuard::stop() {
    if (server_) server_->close();
}

}  // namespace orvandel
