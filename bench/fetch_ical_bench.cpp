// Downloads a 20 MB feed from a loopback server with fetch_ical and with the curl command-line
// tool, several runs each, and prints the medians and their ratio.
//
//   fetch_ical_bench [runs]     (default 9)

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/fetch_ical.h"
#include "support/loopback_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using orvandel::testing_support::Connection;
using orvandel::testing_support::http_response;
using orvandel::testing_support::LoopbackServer;

std::string make_feed(size_t size) {
    std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; feed.size() < size; ++i) {
        feed += "BEGIN:VEVENT\r\nUID:event-" + std::to_string(i) +
                "@example\r\nDTSTART:20250101T090000Z\r\nSUMMARY:Riunione settimanale – città\r\n"
                "DESCRIPTION:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n";
    }
    return feed + "END:VCALENDAR\r\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs curl on the address and returns the wall time in ms, or a negative value on failure.
double time_curl(const std::string& url) {
    std::vector<std::string> words = {"curl", "--silent", "--show-error", "--fail", "--noproxy", "*",
                                      "--output", "/dev/null", url};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = ms_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    const std::string feed = make_feed(20 * 1000 * 1000);
    const std::string response = http_response(200, "OK", feed, "Content-Type: text/calendar\r\n");
    LoopbackServer server([&](Connection& c) { c.send(response); });
    const std::string url = server.url("/feed.ics");
    const nlohmann::json arguments = {{"url", url}};

    // One of each first, and a check that the download is whole.
    const auto first = orvandel::fetch_ical(arguments);
    if (!first || first.value().get_ref<const std::string&>() != feed) {
        std::fprintf(stderr, "fetch_ical did not return the feed\n");
        return 1;
    }
    if (time_curl(url) < 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto result = orvandel::fetch_ical(arguments);
        ours.push_back(ms_since(start));
        if (!result) {
            std::fprintf(stderr, "fetch_ical failed: %s\n", result.error().c_str());
            return 1;
        }
        const double t = time_curl(url);
        if (t < 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs.push_back(t);
    }

    const double m_ours = median(ours), m_theirs = median(theirs);
    std::printf("feed: %zu bytes, %d runs each\n", feed.size(), runs);
    std::printf("fetch_ical median: %8.2f ms\n", m_ours);
    std::printf("curl tool median:  %8.2f ms\n", m_theirs);
    std::printf("ratio fetch_ical / curl: %.3f (target <= 1.2)\n", m_ours / m_theirs);
    return 0;
}
