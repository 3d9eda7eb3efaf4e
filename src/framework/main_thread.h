#pragma once
// Running work on the GUI thread from any thread: queued and not waited for, or waited for.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvandel {

namespace detail {

// Whether the main thread still takes requests. The check and the post happen under the lock,
// so once close_main_loop() has returned no request is on its way to the application, which
// may then be torn down.
struct MainLoopGate {
    std::mutex mutex;
    bool closed = false;
};

inline MainLoopGate& main_loop_gate() {
    static MainLoopGate gate;
    return gate;
}

enum class Posted { Queued, OnMainThread, Refused };

// Queues `work` unless the loop has ended; on the main thread itself it hands `work` back to
// be run by the caller, outside the lock.
inline Posted post_or_refuse(std::function<void()>& work) {
    MainLoopGate& gate = main_loop_gate();
    std::lock_guard lock(gate.mutex);
    if (gate.closed) return Posted::Refused;
    auto* app = QCoreApplication::instance();
    if (!app) return Posted::Refused;
    if (QThread::currentThread() == app->thread()) return Posted::OnMainThread;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    return Posted::Queued;
}

}  // namespace detail

// Called on the main thread once its event loop has ended: later requests are dropped.
inline void close_main_loop() {
    detail::MainLoopGate& gate = detail::main_loop_gate();
    std::lock_guard lock(gate.mutex);
    gate.closed = true;
}

// Takes requests again, for a new application in the same process (tests).
inline void reopen_main_loop() {
    detail::MainLoopGate& gate = detail::main_loop_gate();
    std::lock_guard lock(gate.mutex);
    gate.closed = false;
}

inline bool main_loop_closed() {
    detail::MainLoopGate& gate = detail::main_loop_gate();
    std::lock_guard lock(gate.mutex);
    return gate.closed;
}

inline bool on_main_thread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Queues `work` on the main thread's event loop; runs it at once when already there. False
// when it was dropped because there is no loop (any more).
inline bool post_to_main(std::function<void()> work) {
    switch (detail::post_or_refuse(work)) {
        case detail::Posted::Queued:
            return true;
        case detail::Posted::OnMainThread:
            work();
            return true;
        case detail::Posted::Refused:
            return false;
    }
    return false;
}

// Runs `work` on the main thread and waits for its answer; nullopt when there is no event loop,
// also when the loop ends before it reached the request (the dropped request breaks the promise).
template <class T>
std::optional<T> run_on_main(std::function<std::optional<T>()> work) {
    auto answer = std::make_shared<std::promise<std::optional<T>>>();
    std::future<std::optional<T>> future = answer->get_future();
    // Only the task holds the promise, so a task destroyed unrun breaks it.
    std::function<void()> task = [answer = std::move(answer), work = std::move(work)] { answer->set_value(work()); };
    switch (detail::post_or_refuse(task)) {
        case detail::Posted::Queued:
            break;
        case detail::Posted::OnMainThread:
            task();
            break;
        case detail::Posted::Refused:
            return std::nullopt;
    }
    // The wait is outside the lock: the main thread may need it to end its loop meanwhile.
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace orvandel
