#pragma once
// An environment variable set for a while, then put back as it was, so that what the toolkit
// reads at start-up does not reach the programs this one launches later.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace orvandel {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
        qputenv(name, value);
    }
    ScopedEnvironment(ScopedEnvironment&& other) noexcept
        : name_(std::exchange(other.name_, nullptr)), previous_(std::move(other.previous_)) {}
    ScopedEnvironment& operator=(ScopedEnvironment&& other) noexcept {
        if (this != &other) {
            restore();
            name_ = std::exchange(other.name_, nullptr);
            previous_ = std::move(other.previous_);
        }
        return *this;
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { restore(); }

    void restore() {
        if (!name_) return;
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
        name_ = nullptr;
    }

private:
    const char* name_ = nullptr;
    std::optional<QByteArray> previous_;
};

}  // namespace orvandel
