#include "framework/main_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

int g_argc = 1;
char g_name[] = "main_thread_test";
char* g_argv[] = {g_name, nullptr};

// One application with its event loop on the test's thread; the loop is ended by `quit`.
struct LoopRound {
    std::unique_ptr<QCoreApplication> app;
    LoopRound() : app(std::make_unique<QCoreApplication>(g_argc, g_argv)) { reopen_main_loop(); }
    // Runs the loop for `ms`, then ends it the way the program does and destroys the application.
    void run_for(int ms) {
        QTimer::singleShot(ms, app.get(), [] { QCoreApplication::quit(); });
        app->exec();
        close_main_loop();
        app.reset();
    }
};

TEST(MainThread, RequestsFromAnotherThreadRunOnTheLoopAndStopOnceItHasEnded) {
    LoopRound round;
    std::atomic<int> posted{0};
    std::optional<int> answer;
    std::thread other([&] {
        post_to_main([&] { posted += 1; });
        answer = run_on_main<int>([]() -> std::optional<int> {
            return QThread::currentThread() == QCoreApplication::instance()->thread() ? 7 : -1;
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    round.app->exec();
    other.join();
    close_main_loop();
    EXPECT_EQ(posted.load(), 1);
    EXPECT_EQ(answer, std::optional<int>(7));

    // After the end: dropped, and a waiting request gets no answer instead of hanging.
    std::atomic<bool> ran{false};
    std::optional<int> late = 1;
    std::thread after([&] {
        EXPECT_FALSE(post_to_main([&] { ran = true; }));
        late = run_on_main<int>([&]() -> std::optional<int> {
            ran = true;
            return 2;
        });
    });
    after.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(late, std::nullopt);
    round.app.reset();
}

TEST(MainThread, AWaitingRequestQueuedWhenTheLoopEndsIsAnsweredWithNothing) {
    LoopRound round;
    std::atomic<bool> queued{false};
    std::optional<int> answer = 1;
    std::thread other([&] {
        // Queued while the loop is not running yet; the loop then ends before reaching it.
        queued = true;
        answer = run_on_main<int>([]() -> std::optional<int> { return 3; });
    });
    while (!queued) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close_main_loop();
    round.app.reset();  // drops the unrun request
    other.join();
    EXPECT_EQ(answer, std::nullopt);
}

// An event dispatcher that holds a thread other than the main one inside its post (the wake-up
// that posting an event ends with) until released; it never runs a loop.
class HeldWakeUpDispatcher final : public QAbstractEventDispatcher {
public:
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    void wakeUp() override {
        if (QThread::currentThread() == thread()) return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return true; }
    bool unregisterTimers(QObject*) override { return true; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void interrupt() override {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// "Esci" while the watcher's request is already on its way: the end of the loop waits until
// that request has been queued, so nothing reaches the application once it may be torn down.
TEST(MainThread, TheLoopEndsOnlyAfterARequestAlreadyUnderWay) {
    auto* dispatcher = new HeldWakeUpDispatcher;
    QCoreApplication::setEventDispatcher(dispatcher);
    LoopRound round;
    std::thread sender([] { post_to_main([] {}); });
    dispatcher->wait_until_held();

    std::atomic<bool> ended{false};
    std::thread closer([&] {
        close_main_loop();
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended.load()) << "the loop ended while a request was still being posted";
    dispatcher->release();
    closer.join();
    sender.join();
    EXPECT_TRUE(ended.load());
    round.app.reset();
}

// A thread that keeps sending requests while applications come and go: no request may reach
// an application once its loop has ended (that would touch a destroyed object).
TEST(MainThread, ManyRoundsOfTeardownWhileAnotherThreadKeepsSending) {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread sender([&] {
        while (!stop) {
            post_to_main([] {});
            (void)run_on_main<int>([]() -> std::optional<int> { return 1; });
            sent += 1;
        }
    });
    for (int i = 0; i < 300; ++i) {
        LoopRound round;
        round.run_for(1);
    }
    stop = true;
    sender.join();
    EXPECT_GT(sent.load(), 0);
}

}  // namespace
}  // namespace orvandel
