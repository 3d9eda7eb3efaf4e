#pragma once
// Keeps the program to one running copy per user and per store: a later launch hands its
// arguments and working directory to the running copy and ends with exit code 0 before any
// window exists. The mark is a local socket that only the user can reach (see
// single_instance_mark.h); a lock beside the store's folder ties the store to the copy that runs.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/service.h"

class QLocalServer;
class QLockFile;

namespace orvandel {

using SecondInstanceHandler =
    std::function<void(Application&, const std::vector<std::string>& arguments, const std::string& working_dir)>;

// What a later launch sends to the running copy: one line of JSON with "args" and "cwd".
std::string hand_over_message(const std::vector<std::string>& arguments, const std::string& working_dir);

enum class HandOverResult {
    Unreachable,  // nobody listens under the name
    Delivered,
    Failed,  // someone listens, but the message did not get through
};

// One later launch handed to whoever listens under `server_name`.
HandOverResult hand_over(const QString& server_name, const std::vector<std::string>& arguments,
                         const std::string& working_dir);

// The running copy's end: each later launch becomes one call of the callback, on the thread
// that owns the listener.
class HandOverListener : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const std::vector<std::string>& arguments, const std::string& working_dir)>;

    explicit HandOverListener(Callback callback, QObject* parent = nullptr);

    // Takes the name, clearing a socket left under it first.
    bool listen(const QString& server_name);
    QString full_server_name() const;
    void close();

private:
    Callback callback_;
    QLocalServer* server_ = nullptr;
};

class SingleInstanceGuard : public QObject, public Service {
    Q_OBJECT
public:
    explicit SingleInstanceGuard(SecondInstanceHandler handler);
    ~SingleInstanceGuard() override;

    std::string name() const override { return "single-instance"; }
    Result<StartOutcome> start(Application& app) override;
    std::vector<ServiceOperation> operations() override { return {}; }  // none for the pages
    void stop() override;

private:
    enum class StoreClaim { Taken, Held, Unavailable };
    StoreClaim claim_store(const QString& store_folder);
    void leave_address(const QString& server_name);
    QString left_address() const;

    SecondInstanceHandler handler_;
    HandOverListener* listener_ = nullptr;
    // Held from start to the end of the program, so that one copy runs per store.
    std::unique_ptr<QLockFile> store_lock_;
    QString address_path_;  // where the holder leaves its mark's name for copies elsewhere
    qint64 holder_pid_ = 0;
};

}  // namespace orvandel
