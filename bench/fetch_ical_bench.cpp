// Downloads a 20 MB feed from a loopback server with fetch_ical and with the curl command-line
// tool, several runs each, and prints the medians and their ratio.
//
//   fetch_ical_bench [runs]     (default 9)
//
// Or downloads from a server that never stops sending (4 MiB every 5 ms at most, for `seconds`)
// and prints the answer and the process's peak memory before and after.
//
//   fetch_ical_bench endless [seconds]     (default 5)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/fetch_ical.h"
#include "support/loopback_server.h"

// Passed to posix_spawnp, so curl inherits this process's environment, including the proxy
// variables that main has already unset.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using orvandel::testing_support::Connection;
using orvandel::testing_support::http_response;
using orvandel::testing_support::LoopbackServer;

// Appends events while the text is shorter than `size`, so the result overshoots by at most one
// event plus the closing line. Each event has its own UID, numbered from 0, and its summary holds
// non-ASCII UTF-8.
std::string make_feed(size_t size) {
    std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; feed.size() < size; ++i) {
        feed += "BEGIN:VEVENT\r\nUID:event-" + std::to_string(i) +
                "@example\r\nDTSTART:20250101T090000Z\r\nSUMMARY:Riunione settimanale – città\r\n"
                "DESCRIPTION:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n";
    }
    return feed + "END:VCALENDAR\r\n";
}

// Sorts its own copy. An odd count gives the middle value; an even count gives the mean of the two
// middle ones, e.g. {3,1,4,2} sorts to {1,2,3,4} and gives 2.5. Callers always pass at least one
// value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both fields stay at -1 when time_curl gives up early or curl exits unsuccessfully.
struct CurlRun {
    double wall_ms = -1;      // process start to exit, the figure compared
    double transfer_ms = -1;  // curl's own time_total, for reference
};

// Runs curl on the address; wall_ms stays negative on failure.
CurlRun time_curl(const std::string& url) {
    // --fail turns an HTTP error into a non-zero exit, which counts as a failure. --noproxy "*"
    // connects directly. --write-out prints time_total in seconds to stdout, which is read back
    // through the pipe.
    std::vector<std::string> words = {"curl",     "--silent",  "--show-error", "--fail",        "--noproxy", "*",
                                      "--output", "/dev/null", "--write-out",  "%{time_total}", url};
    std::vector<char*> argv;
    // The pointers point into `words`, which stays alive until posix_spawnp has copied them.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child drops its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The clock starts before the spawn, so wall_ms includes curl's process start-up and exit.
    const auto start = Clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end; otherwise the read loop below would never see end of
    // file after curl exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    CurlRun run;
    const double elapsed = ms_since(start);
    // A kill by signal or a non-zero exit returns with wall_ms still -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.wall_ms = elapsed;
    // time_total is in seconds, e.g. a printed "0.0423" becomes 42.3 ms.
    run.transfer_ms = std::atof(printed.c_str()) * 1000;
    return run;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& field) {
    // Values are in kB: "VmHWM:   40960 kB" gives 40960 / 1024 = 40.0 MiB. A missing field gives
    // -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024;
    return -1;
}

int endless(int seconds) {
    using namespace std::chrono_literals;
    // 4 << 20 bytes, i.e. 4 MiB per send.
    const std::string chunk(4 << 20, 'x');
    LoopbackServer server([&](Connection& c) {
        // No Content-Length is sent, so the body has no announced end and only the client's limit
        // stops the fetch.
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\n")) return;
        // The server sends for five seconds longer than the client's total_timeout, so the client
        // gives up first.
        const auto until = Clock::now() + std::chrono::seconds(seconds + 5);
        while (Clock::now() < until && c.send(chunk) && !c.pause(5ms)) {
        }
    });
    orvandel::FetchLimits limits;
    limits.total_timeout = std::chrono::seconds(seconds);
    // VmHWM before and after shows how far the fetch raised the process's peak memory.
    std::printf("before: RSS %.1f MiB, peak %.1f MiB\n", status_mib("VmRSS"), status_mib("VmHWM"));
    const auto start = Clock::now();
    const auto result = orvandel::fetch_ical(nlohmann::json{{"url", server.url("/endless.ics")}}, limits);
    const double took = ms_since(start);
    std::printf(
        "answer after %.0f ms: %s\n", took,
        result ? ("text of " + std::to_string(result.value().get_ref<const std::string&>().size()) + " bytes").c_str()
               : result.error().c_str());
    std::printf("after: RSS %.1f MiB, peak %.1f MiB\n", status_mib("VmRSS"), status_mib("VmHWM"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "endless") return endless(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    // A non-numeric argument gives atoi 0, which becomes 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // Both fetch_ical and curl must reach the loopback server directly, so that neither goes
    // through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    // At least 20,000,000 bytes, i.e. decimal megabytes.
    const std::string feed = make_feed(20 * 1000 * 1000);
    const std::string response = http_response(200, "OK", feed, "Content-Type: text/calendar\r\n");
    LoopbackServer server([&](Connection& c) { c.send(response); });
    const std::string url = server.url("/feed.ics");
    const nlohmann::json arguments = {{"url", url}};

    // One of each first, and a check that the download is whole.
    const auto first = orvandel::fetch_ical(arguments);
    // A warm-up that also checks the body byte for byte against the feed.
    if (!first || first.value().get_ref<const std::string&>() != feed) {
        std::fprintf(stderr, "fetch_ical did not return the feed\n");
        return 1;
    }
    if (time_curl(url).wall_ms < 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }

    std::vector<double> ours, theirs, theirs_transfer;
    // The two tools alternate within each run, so that any drift in the machine's load affects
    // both alike.
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto result = orvandel::fetch_ical(arguments);
        ours.push_back(ms_since(start));
        if (!result) {
            std::fprintf(stderr, "fetch_ical failed: %s\n", result.error().c_str());
            return 1;
        }
        const CurlRun t = time_curl(url);
        if (t.wall_ms < 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs.push_back(t.wall_ms);
        theirs_transfer.push_back(t.transfer_ms);
    }

    const double m_ours = median(ours), m_theirs = median(theirs);
    std::printf("feed: %zu bytes, %d runs each\n", feed.size(), runs);
    std::printf("fetch_ical median: %8.2f ms\n", m_ours);
    std::printf("curl tool median:  %8.2f ms (its own time_total: %.2f ms)\n", m_theirs, median(theirs_transfer));
    // Above 1 means fetch_ical is slower: 120 ms against 100 ms prints 1.200, just at the target.
    std::printf("ratio fetch_ical / curl: %.3f (target <= 1.2)\n", m_ours / m_theirs);
    // curl's own transfer time leaves out its process start-up, so this ratio is the stricter one.
    std::printf("ratio fetch_ical / curl's own transfer time: %.3f\n", m_ours / median(theirs_transfer));
    return 0;
}
