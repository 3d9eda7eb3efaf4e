#pragma once
// Runs the system's opener off the calling thread, one address at a time in the order given.
// Starting a handler for an address takes up to the better part of a second, and the main
// thread must not wait for it: a click on the overlay meanwhile would be lost.

#include <functional>
#include <memory>
#include <string>

namespace orvandel {

class BackgroundOpener {
public:
    // Opens one address; true when a handler was started.
    using Open = std::function<bool(const std::string& address)>;

    explicit BackgroundOpener(Open open);
    ~BackgroundOpener();  // stop()
    BackgroundOpener(const BackgroundOpener&) = delete;
    BackgroundOpener& operator=(const BackgroundOpener&) = delete;

    // Returns at once; `done` runs on the opener's thread with the result once the address has
    // been handed to the system.
    void open(std::string address, std::function<void(bool opened)> done);

    // Opens what was asked for before and ends the thread. Later calls answer false without
    // opening anything.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvandel
