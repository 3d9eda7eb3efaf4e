#include "framework/services/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/application.h"
#include "framework/bounded_json.h"
#include "framework/platform/single_instance_mark.h"
#include "framework/platform/stale_lock.h"
#include "framework/services/key_value_store.h"

namespace orvandel {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAttempts = 20;
// Held only while one starting copy clears a stale mark and listens.
constexpr int kLockWaitMs = 5000;
// How long a copy that finds the store taken waits for its holder to listen.
constexpr qint64 kStoreWaitMs = 5000;
// More than this from one connection is not one of ours.
constexpr qsizetype kReceiveBound = 1 << 20;
// What a later launch sends at most: far below the bound above.
constexpr size_t kSendBound = 64 * 1024;

}  // namespace

std::string hand_over_message(const std::vector<std::string>& arguments, const std::string& working_dir) {
    // The program reads no argument, so the ones past the bound are left out: the message always
    // fits what the running copy takes, and the window comes up.
    nlohmann::json message;
    message["args"] = nlohmann::json::array();
    message["cwd"] = working_dir;
    size_t size = message.dump().size() + 1;
    for (const std::string& a : arguments) {
        const size_t more = nlohmann::json(a).dump().size() + 1;  // with its comma
        if (size + more > kSendBound) break;
        size += more;
        message["args"].push_back(a);
    }
    return message.dump() + "\n";
}

HandOverResult hand_over(const QString& server_name, const std::vector<std::string>& arguments,
                         const std::string& working_dir) {
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return HandOverResult::Unreachable;
    const QByteArray message = QByteArray::fromStdString(hand_over_message(arguments, working_dir));
    if (socket.write(message) != message.size()) return HandOverResult::Failed;
    // One signal of bytes written is not all of them.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return HandOverResult::Failed;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
    return HandOverResult::Delivered;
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

QString HandOverListener::full_server_name() const { return server_ ? server_->fullServerName() : QString(); }

void HandOverListener::close() {
    if (server_) server_->close();
}

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceHandler handler) : handler_(std::move(handler)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    // Only now, after the store has written its files at exit, may another copy take the store.
    if (store_lock_ && store_lock_->isLocked()) QFile::remove(address_path_);
}

SingleInstanceGuard::StoreClaim SingleInstanceGuard::claim_store(const QString& store_folder) {
    // Beside the store's folder, not in it: that folder holds the user's files alone.
    const QString lock_path = store_folder + QStringLiteral(".lock");
    address_path_ = store_folder + QStringLiteral(".address");
    if (!QDir().mkpath(QFileInfo(lock_path).absolutePath())) return StoreClaim::Unavailable;
    // A lock that no running copy holds (left empty by a power loss, garbled, or naming a
    // process that is gone or is another program) is taken over; a directory or a link there
    // cannot be taken at all.
    if (clear_stale_lock(lock_path) == LockPlace::Unusable) return StoreClaim::Unavailable;
    store_lock_ = std::make_unique<QLockFile>(lock_path);
    store_lock_->setStaleLockTime(0);  // held for the program's life; a killed holder's is stale by its process
    if (store_lock_->tryLock(0)) return StoreClaim::Taken;
    const QLockFile::LockError error = store_lock_->error();
    if (error == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        if (store_lock_->getLockInfo(&pid, &host, &application)) holder_pid_ = pid;
    }
    store_lock_.reset();
    return error == QLockFile::LockFailedError ? StoreClaim::Held : StoreClaim::Unavailable;
}

void SingleInstanceGuard::leave_address(const QString& server_name) {
    QSaveFile file(address_path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(server_name.toUtf8() + '\n');
    file.commit();  // without it a copy elsewhere cannot reach this one, nothing worse
}

QString SingleInstanceGuard::left_address() const {
    QFile file(address_path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

Result<StartOutcome> SingleInstanceGuard::start(Application& app) {
    const std::optional<InstanceMark> mark = instance_mark(app.context().identifier);
    if (!mark)
        std::fprintf(stderr, "single instance: no folder of this user's alone for the mark; starting without it\n");
    const std::vector<std::string>& arguments = app.launch_arguments();
    const std::string working_dir = QDir::currentPath().toStdString();
    const std::string not_taken = "a copy of the program is running but did not take this launch";

    // One copy per store too: copies whose runtime folders differ never meet at the mark, yet
    // each would overwrite the other's settings. A copy that finds the store taken hands over
    // to its holder, at this launch's mark or at the address the holder left, or ends.
    const QString store_folder = QString::fromStdU16String(
        KeyValueStores::default_folder(app.context().identifier).u16string());
    QElapsedTimer waited;
    waited.start();
    for (StoreClaim claim = claim_store(store_folder); claim != StoreClaim::Taken; claim = claim_store(store_folder)) {
        if (claim == StoreClaim::Unavailable) {
            std::fprintf(stderr, "single instance: no lock can be made beside the settings; starting without it\n");
            break;
        }
        HandOverResult handed = mark ? hand_over(mark->server_name, arguments, working_dir)
                                     : HandOverResult::Unreachable;
        if (handed == HandOverResult::Unreachable) {
            const QString address = left_address();
            if (!address.isEmpty()) handed = hand_over(address, arguments, working_dir);
        }
        if (handed == HandOverResult::Delivered) return StartOutcome::ExitNow;
        if (handed == HandOverResult::Failed) return make_error(not_taken);
        // The holder may still be starting and not listen yet.
        if (waited.elapsed() > kStoreWaitMs) {
            return make_error("another copy of the program" +
                              (holder_pid_ ? " (process " + std::to_string(holder_pid_) + ")" : std::string()) +
                              " is running with the same settings and cannot be reached; this one does not start");
        }
        QThread::msleep(100);
    }
    if (!mark) return StartOutcome::Continue;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        HandOverResult handed = hand_over(mark->server_name, arguments, working_dir);
        if (handed == HandOverResult::Failed) return make_error(not_taken);
        if (handed == HandOverResult::Delivered) {
            store_lock_.reset();  // the running copy keeps a store of its own
            return StartOutcome::ExitNow;
        }
        // Nobody answered: the mark is missing or stale (left by a copy that was killed). One
        // starting copy at a time may clear it and listen; the others then hand over to it.
        QLockFile lock(mark->lock_path);
        if (!lock.tryLock(kLockWaitMs)) continue;
        handed = hand_over(mark->server_name, arguments, working_dir);  // claimed while we waited?
        if (handed == HandOverResult::Failed) return make_error(not_taken);
        if (handed == HandOverResult::Delivered) {
            store_lock_.reset();
            return StartOutcome::ExitNow;
        }
        listener_ = new HandOverListener(
            [this, &app](const std::vector<std::string>& args, const std::string& cwd) {
                if (handler_) handler_(app, args, cwd);
            },
            this);
        if (listener_->listen(mark->server_name)) {
            if (store_lock_) leave_address(listener_->full_server_name());
            return StartOutcome::Continue;
        }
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
