#pragma once
// Drives any number of libcurl transfers at once from one thread of its own, with libcurl's
// multi interface. Downloads wait on slow hosts for up to a minute; on a pool they would each
// hold a worker that the pages' assets need, and more of them than workers would queue.

#include <cstddef>
#include <functional>
#include <memory>

#include <curl/curl.h>

namespace orvandel {

class DownloadLoop {
public:
    // Transfers that run at once; later ones wait their turn, in the order added. Each holds a
    // connection (an open file) and any number of calendars would exhaust the process's limit
    // of open files; this many still download a page's calendars in one wave.
    static constexpr size_t kMaxRunning = 64;

    explicit DownloadLoop(size_t max_running = kMaxRunning);
    // Ends every transfer still running (each `done` is called with CURLE_ABORTED_BY_CALLBACK)
    // and joins the thread.
    ~DownloadLoop();
    DownloadLoop(const DownloadLoop&) = delete;
    DownloadLoop& operator=(const DownloadLoop&) = delete;

    // Whether the thread and its multi handle exist; when not, add() finishes each transfer at
    // once with CURLE_FAILED_INIT.
    bool ready() const;

    // Takes over a configured easy handle and returns at once; it starts when fewer than
    // `max_running` transfers run. `done` runs on the loop's thread once the transfer has ended,
    // with its result; the handle is cleaned up after it. Callable from any thread.
    void add(CURL* handle, std::function<void(CURLcode)> done);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvandel
