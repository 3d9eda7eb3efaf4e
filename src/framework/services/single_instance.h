#pragma once
// Keeps the program to one running copy per user: a later launch hands its arguments and
// working directory to the running copy and ends with exit code 0 before any window exists.
// The mark is a local socket that only the user can reach (see single_instance_mark.h).

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/service.h"

class QLocalServer;

namespace orvandel {

using SecondInstanceHandler =
    std::function<void(Application&, const std::vector<std::string>& arguments, const std::string& working_dir)>;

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
    bool hand_over(const QString& name, const std::vector<std::string>& arguments);
    void accept_connections(Application& app);

    SecondInstanceHandler handler_;
    QLocalServer* server_ = nullptr;
};

}  // namespace orvandel
