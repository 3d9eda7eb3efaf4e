#include "commands/download_loop.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvandel {

namespace {

CURLcode global_init() {
    // Thread-safe once: a function-local static is initialised exactly once.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

constexpr int kRunningWaitMs = 1000;
// As long as curl_multi_poll can wait: only add() and the stop end it.
constexpr int kIdleWaitMs = std::numeric_limits<int>::max();

struct Pending {
    CURL* handle;
    std::function<void(CURLcode)> done;
};

void finish(Pending& p, CURLcode code) {
    if (p.done) p.done(code);
    curl_easy_cleanup(p.handle);
}

}  // namespace

struct DownloadLoop::State {
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<Pending> incoming;  // added, not yet seen by the loop's thread
    size_t max_running = DownloadLoop::kMaxRunning;
    bool stopping = false;
    std::unique_ptr<QThread> thread;
    bool started = false;

    void run() {
        std::map<CURL*, std::function<void(CURLcode)>> running;
        std::deque<Pending> waiting;  // taken from `incoming`, for a free place among the running
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                for (Pending& p : incoming) waiting.push_back(std::move(p));
                incoming.clear();
            }
            while (running.size() < max_running && !waiting.empty()) {
                Pending p = std::move(waiting.front());
                waiting.pop_front();
                if (curl_multi_add_handle(multi, p.handle) != CURLM_OK) {
                    finish(p, CURLE_FAILED_INIT);
                    continue;
                }
                running.emplace(p.handle, std::move(p.done));
            }
            int still_running = 0;
            curl_multi_perform(multi, &still_running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* handle = message->easy_handle;
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi, handle);
                auto it = running.find(handle);
                Pending p{handle, it == running.end() ? nullptr : std::move(it->second)};
                if (it != running.end()) running.erase(it);
                finish(p, code);
            }
            if (!waiting.empty() && running.size() < max_running) continue;  // places came free
            // Wakes for socket activity, libcurl's own timers, an add() or the stop. While transfers
            // run, at least once a second, so that each one's progress check runs even while
            // nothing arrives; with none there is nothing to check, and the thread sleeps.
            const int wait_ms = running.empty() ? kIdleWaitMs : kRunningWaitMs;
            if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // never spin on a failing poll
        }
        for (auto& [handle, done] : running) {
            curl_multi_remove_handle(multi, handle);
            Pending p{handle, std::move(done)};
            finish(p, CURLE_ABORTED_BY_CALLBACK);
        }
        for (Pending& p : waiting) finish(p, CURLE_ABORTED_BY_CALLBACK);
        std::vector<Pending> left;
        {
            std::lock_guard lock(mutex);
            left.swap(incoming);
        }
        for (Pending& p : left) finish(p, CURLE_ABORTED_BY_CALLBACK);
    }
};

DownloadLoop::DownloadLoop(size_t max_running) : state_(std::make_unique<State>()) {
    state_->max_running = std::max<size_t>(1, max_running);
    if (global_init() != CURLE_OK) return;
    state_->multi = curl_multi_init();
    if (!state_->multi) return;
    // No connection is shared between two downloads, not even an HTTP/2 stream beside another.
    curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    // A named thread, so that its wake-ups can be told apart from the rest of the process.
    state_->thread.reset(QThread::create([state = state_.get()] { state->run(); }));
    state_->thread->setObjectName(QStringLiteral("downloads"));
    state_->thread->start();
    state_->started = state_->thread->isRunning() || state_->thread->isFinished();
    if (!state_->started) {
        state_->thread.reset();
        curl_multi_cleanup(state_->multi);
        state_->multi = nullptr;
    }
}

DownloadLoop::~DownloadLoop() {
    if (!ready()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    curl_multi_wakeup(state_->multi);
    state_->thread->wait();
    curl_multi_cleanup(state_->multi);
}

bool DownloadLoop::ready() const { return state_->multi && state_->started; }

void DownloadLoop::add(CURL* handle, std::function<void(CURLcode)> done) {
    if (!ready()) {
        Pending p{handle, std::move(done)};
        finish(p, CURLE_FAILED_INIT);
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) {
            state_->incoming.push_back(Pending{handle, std::move(done)});
            handle = nullptr;
        }
    }
    if (!handle) {
        curl_multi_wakeup(state_->multi);
        return;
    }
    Pending p{handle, std::move(done)};
    finish(p, CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace orvandel
