#pragma once
// Running work on the GUI thread from any thread: queued and not waited for, or waited for.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace orvandel {

// Set once the event loop has ended: from then on requests from other threads are dropped
// instead of reaching an application that is being torn down.
inline std::atomic<bool>& main_loop_closed() {
    static std::atomic<bool> closed{false};
    return closed;
}

inline bool on_main_thread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Queues `work` on the main thread's event loop; runs it at once when already there.
inline void post_to_main(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || main_loop_closed()) return;
    if (on_main_thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Runs `work` on the main thread and waits for its answer; nullopt when there is no event loop.
template <class T>
std::optional<T> run_on_main(std::function<std::optional<T>()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || main_loop_closed()) return std::nullopt;
    if (on_main_thread()) return work();
    std::optional<T> answer;
    QMetaObject::invokeMethod(app, [&] { answer = work(); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace orvandel
