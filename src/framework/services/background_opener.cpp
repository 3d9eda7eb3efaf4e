/*
 * Backs BackgroundOpener with one worker thread that takes requests from a mutex-guarded queue.
 * The worker calls the opener outside the lock, then runs each request's callback on that thread.
 * open() enqueues a request and wakes the worker. It answers false at once after stop() began or
 * when the thread could not start. stop() raises the flag and joins the thread.
 */
#include "framework/services/background_opener.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace orvandel {

struct BackgroundOpener::State {
    struct Request {
        std::string address;
        std::function<void(bool)> done;
    };

    Open open;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> waiting;
    bool stopping = false;
    bool stopped = false;
    std::thread thread;

    void run() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !waiting.empty(); });
                // The queue can only be empty here when stopping, so the worker drains every
                // queued request before returning.
                if (waiting.empty()) return;
                request = std::move(waiting.front());
                waiting.pop_front();
            }
            bool opened = false;
            try {
                opened = open(request.address);
            } catch (...) {
                // Nothing may end this thread but stop(); a throwing opener opened nothing.
            }
            // No lock is held here, so a callback may call open() again without deadlocking.
            if (request.done) request.done(opened);
        }
    }
};

BackgroundOpener::BackgroundOpener(Open open) : state_(std::make_unique<State>()) {
    state_->open = std::move(open);
    try {
        // The thread holds a raw pointer to the State that state_ owns. The destructor's stop()
        // joins the thread before State is freed.
        state_->thread = std::thread([state = state_.get()] { state->run(); });
    } catch (const std::system_error&) {
        state_->stopped = true;  // every call answers false
    }
}

BackgroundOpener::~BackgroundOpener() { stop(); }

void BackgroundOpener::open(std::string address, std::function<void(bool)> done) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping && !state_->stopped) {
            state_->waiting.push_back(State::Request{std::move(address), std::move(done)});
            state_->wake.notify_one();
            return;
        }
    }
    // A refused request answers false on the caller's thread, outside the lock.
    if (done) done(false);
}

void BackgroundOpener::stop() {
    {
        std::lock_guard lock(state_->mutex);
        // Only the first call sets stopping and joins; later calls, the destructor's included,
        // return here.
        if (state_->stopping) return;
        state_->stopping = true;
        state_->wake.notify_one();
    }
    if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace orvandel
