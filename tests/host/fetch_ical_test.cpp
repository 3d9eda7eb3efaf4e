/*
 * Tests fetch_ical against loopback HTTP and HTTPS servers, whose behaviour route picks from the
 * request path. The tests cover the scheme check, status messages, charset decoding, redirect
 * limits and refusal of https-to-http hops, the time limits, and the 64 MiB body bound. They also
 * cover downloads queued on a DownloadLoop: running at once, taking turns under a bound, getting
 * an answer when the loop ends, and leaving the loop's thread idle. The servers and certificates
 * are made once per suite in SetUpTestSuite and shared through static pointers. Most cases check
 * both the answer text and how long it took.
 */
#include "commands/fetch_ical.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <QThread>
#include "support/answers.h"
#include "support/heap_in_use.h"
#include "support/loopback_server.h"

namespace orvandel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;
using testing_support::Connection;
using testing_support::heap_in_use;
using testing_support::http_response;
using testing_support::LoopbackServer;
using testing_support::TlsIdentity;

// Every server here is on 127.0.0.1; a proxy from the environment must not carry the traffic.
const bool kNoProxy = [] {
    // Runs during static initialization, before any test. With proxies unset and no_proxy set to
    // "*", every request goes straight to the loopback server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
    // The value exists only so that the lambda runs as an initializer.
    return true;
}();

// The body of /feed, with a non-ASCII letter in UTF-8; answers are compared with it byte for byte.
constexpr std::string_view kFeed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nSUMMARY:Riunione è qui\r\nEND:VCALENDAR\r\n";
constexpr std::string_view kBadScheme = "URL non valido: deve iniziare con https://";

// Cuts from the first '?' onward, so "/feed?n=3" routes as "/feed". A path without '?' comes back
// unchanged.
std::string strip_query(std::string path) {
    const size_t q = path.find('?');
    return q == std::string::npos ? path : path.substr(0, q);
}

// The behaviours the download is tried against, chosen by the request path.
void route(Connection& c) {
    // Routing ignores the query; only /redirect-to reads the raw path again to get its target.
    const std::string path = strip_query(c.path());
    auto starts = [&](std::string_view prefix) { return path.starts_with(prefix); };
    // For "/status/404", rest("/status/") gives "404", which std::stoi turns into the status to
    // send.
    auto rest = [&](std::string_view prefix) { return path.substr(prefix.size()); };

    if (path == "/feed") {
        c.send(http_response(200, "OK", kFeed, "Content-Type: text/calendar; charset=utf-8\r\n"));
    } else if (path == "/empty-204") {
        c.send(http_response(204, "No Content", ""));
    } else if (starts("/status/")) {
        // The server's own phrase is deliberately wrong: the answer must use ours.
        c.send(http_response(std::stoi(rest("/status/")), "Server Phrase", "status body"));
    } else if (starts("/status-then-stall/")) {
        // Promises a 100-byte body, sends none and goes quiet. The case's 1500 ms limit shows that
        // a failing status is answered without waiting for the body.
        c.send("HTTP/1.1 " + rest("/status-then-stall/") + " Server Phrase\r\nContent-Length: 100\r\n\r\n");
        c.pause(20s);
    } else if (path == "/latin1") {
        c.send(http_response(200, "OK", "Caf\xE9 bar", "Content-Type: text/calendar; charset=ISO-8859-1\r\n"));
    } else if (path == "/latin1-quoted") {
        c.send(http_response(200, "OK", "Caff\xE8 per\xF2",
                             "Content-Type: text/calendar; method=PUBLISH; Charset=\"iso-8859-1\"\r\n"));
    } else if (path == "/utf16-bom") {
        c.send(http_response(200, "OK",
                             "\xFF\xFE"
                             "C\0a\0f\0\xE8\0"s,
                             "Content-Type: text/calendar\r\n"));
    } else if (path == "/utf16be-declared") {
        c.send(http_response(200, "OK", "\0C\0a\0f\0\xE8"s, "Content-Type: text/calendar; charset=UTF-16BE\r\n"));
    } else if (path == "/utf8-as-latin1") {
        // A UTF-8 export under a server's default charset.
        c.send(http_response(200, "OK", "Caff\xC3\xA8 per\xC3\xB2",
                             "Content-Type: text/calendar; charset=ISO-8859-1\r\n"));
    } else if (starts("/latin1-in-pieces/")) {
        // Many pieces that read as UTF-8, a sequence cut between two of them; with "late", the
        // last piece holds a byte that UTF-8 cannot have.
        c.send(
            "HTTP/1.1 200 OK\r\nContent-Type: text/calendar; charset=iso-8859-1\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Writes one chunk in chunked transfer encoding: the size in hex, CRLF, the bytes, CRLF.
        // Six bytes give "6\r\n...\r\n".
        auto chunk = [&](const std::string& bytes) {
            std::ostringstream size;
            size << std::hex << bytes.size();
            c.send(size.str() + "\r\n" + bytes + "\r\n");
        };
        // Forty rounds, each splitting one multibyte sequence across two chunks with a 2 ms gap,
        // so the client decodes a body that arrives in many reads.
        for (int i = 0; i < 40; ++i) {
            chunk(std::string(300, 'x') + "Caff\xC3");
            // A true from pause ends the handler without sending the rest.
            if (c.pause(2ms)) return;
            chunk("\xA8 ");
        }
        // The only difference between the "late" and "utf8" answers is this last chunk.
        chunk(rest("/latin1-in-pieces/") == "late" ? "per\xF2" : "per\xC3\xB2");
        // The zero-size chunk ends the body.
        c.send("0\r\n\r\n");
    } else if (path == "/utf16-lone-surrogate") {
        c.send(http_response(200, "OK",
                             "\xFF\xFE"
                             "C\0\x3D\xD8"
                             "a\0"s,
                             "Content-Type: text/calendar\r\n"));
    } else if (path == "/utf32-declared") {
        c.send(http_response(200, "OK", "\0\0\0C\0\0\0\xE8"s, "Content-Type: text/calendar; charset=utf-32\r\n"));
    } else if (path == "/unknown-charset") {
        c.send(http_response(200, "OK", "Caf\xE9", "Content-Type: text/calendar; charset=x-no-such-set\r\n"));
    } else if (path == "/charset-of-redirect") {
        // Only the final answer's head tells how its body is written.
        c.send(http_response(302, "Found", "", "Content-Type: text/html; charset=iso-8859-1\r\nLocation: /bom\r\n"));
    } else if (starts("/redirect-to")) {
        // Location: whatever follows the '?', as it is.
        const std::string target = c.path();
        // Everything after the first '?' becomes the Location, so a nested /redirect-to target
        // keeps its own '?' part. With no '?', npos + 1 wraps to 0 and the whole path is sent.
        c.send(http_response(302, "Found", "", "Location: " + target.substr(target.find('?') + 1) + "\r\n"));
    } else if (path == "/huge-length") {
        // The declared length is above the 64 MiB bound. The case's 1500 ms limit shows the answer
        // is refused from the head alone.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nBEGIN:VCAL");
        c.pause(20s);
    } else if (path == "/broken-utf8") {
        c.send(http_response(200, "OK",
                             "a\xF0\x9F\x98"
                             "b\xED\xA0\x80"
                             "c\xC0\xAF"
                             "d"));
    } else if (path == "/bom") {
        c.send(http_response(200, "OK",
                             "\xEF\xBB\xBF"
                             "BEGIN:VCALENDAR"));
    } else if (starts("/redirect/")) {
        // Each hop points to the next lower count until 0 answers "arrived". /redirect/10 takes
        // ten redirects and passes; /redirect/11 takes eleven and fails.
        const int left = std::stoi(rest("/redirect/"));
        if (left == 0)
            c.send(http_response(200, "OK", "arrived"));
        else
            c.send(http_response(302, "Found", "see elsewhere",
                                 "Location: /redirect/" + std::to_string(left - 1) + "\r\n"));
    } else if (starts("/redirect-ftp")) {
        // The redirect target's scheme is neither http nor https, so the client must refuse the
        // hop.
        c.send(http_response(301, "Moved Permanently", "", "Location: ftp://127.0.0.1:1/feed\r\n"));
    } else if (starts("/redirect-status/")) {
        // A 3xx that names a Location but is no redirect to follow.
        c.send(http_response(std::stoi(rest("/redirect-status/")), "Server Phrase", "", "Location: /feed\r\n"));
    } else if (path == "/cut") {
        // Promises 1000 bytes and closes after ten.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nBEGIN:VCAL");
        c.cut();
    } else if (starts("/head-cut/")) {
        // A response head that ends with the connection, before its closing empty line.
        static const std::map<std::string, std::string, std::less<>> heads = {
            {"status-line", "HTTP/1.1 200 OK\r\n"},
            {"status-line-unended", "HTTP/1.1 200 OK"},
            {"partial-header", "HTTP/1.1 200 OK\r\nContent-Type: text/cal"},
            {"whole-headers", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/calendar\r\n"},
            {"redirect", "HTTP/1.1 302 Found\r\nLocation: /feed\r\n"},
            {"not-found", "HTTP/1.1 404 Not Found\r\n"},
        };
        // A name not in the table sends nothing before the cut, just like /nothing.
        const auto head = heads.find(rest("/head-cut/"));
        if (head != heads.end()) c.send(head->second);
        c.cut();
    } else if (path == "/bad-chunk") {
        // After one well-formed 5-byte chunk, the next size line is not hex.
        c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nBEGIN\r\nzz\r\nnope\r\n");
    } else if (path == "/stall-head") {
        // Sends nothing; only the stall limit can end this download.
        c.pause(20s);
    } else if (path == "/stall-body") {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nBEGIN:VCAL");
        c.pause(20s);
    } else if (path == "/trickle-head") {
        c.send("HTTP/1.1 200 OK\r\n");
        // One header line every 100 ms for up to 10 s. The stall limit never trips, so only
        // total_limits' total_timeout ends the download.
        for (int i = 0; i < 100 && !c.pause(100ms); ++i) c.send("X-Wait: " + std::to_string(i) + "\r\n");
    } else if (path == "/trickle-body") {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // The same trickle inside a body whose declared length is never reached.
        for (int i = 0; i < 100 && !c.pause(100ms); ++i) c.send("0123456789");
    } else if (path == "/garbage") {
        c.send("this is no HTTP at all\r\n\r\n");
    } else if (path == "/nothing") {
        // Closes without a byte.
    } else if (path == "/slow") {
        // Answers after one second, unless the pause is cut short.
        if (!c.pause(1s)) c.send(http_response(200, "OK", "slow"));
    } else if (path == "/echo-head") {
        // Sends the request head back as the body.
        c.send(http_response(200, "OK", c.request_head()));
    } else {
        // Any path not matched above gets a plain 404.
        c.send(http_response(404, "Not Found", ""));
    }
}

// The argument object the command reads its address from.
json url_args(const std::string& url) { return json{{"url", url}}; }

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The answer as "ok:{text}" or "error:{text}", so that one comparison shows both.
std::string outcome(const Result<json>& result) {
    // A success that is not a string gets its own text, which can never equal an "ok:"
    // expectation.
    if (!result) return "error:" + result.error();
    if (!result.value().is_string()) return "not a string: " + result.value().dump();
    return "ok:" + result.value().get<std::string>();
}

// Per process: ctest runs the cases of this file as parallel processes, each with its own
// certificate.
std::string write_temp(const std::string& name, const std::string& text) {
    // The process id keeps parallel test processes from overwriting each other's file. The file is
    // written in binary mode so the PEM text goes out unchanged.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class FetchIcal : public ::testing::Test {
protected:
    // The identities are made first, because the servers take pointers to them. TearDownTestSuite
    // deletes the servers before the identities for the same reason.
    static void SetUpTestSuite() {
        trusted_ = new TlsIdentity(testing_support::make_self_signed("localhost", true));
        wrong_name_ = new TlsIdentity(testing_support::make_self_signed("other.invalid", false));
        ca_file_ = new std::string(write_temp("fetch_ical_ca.pem", trusted_->cert_pem));
        wrong_name_ca_file_ = new std::string(write_temp("fetch_ical_wrong_name_ca.pem", wrong_name_->cert_pem));
        http_ = new LoopbackServer(route);
        // Trusted only through ca_file_, which short_limits passes as the CA override.
        https_ = new LoopbackServer(route, trusted_);
        https_wrong_name_ = new LoopbackServer(route, wrong_name_);
    }
    // The temporary certificate files are removed before the strings naming them are deleted.
    static void TearDownTestSuite() {
        delete http_;
        delete https_;
        delete https_wrong_name_;
        delete trusted_;
        delete wrong_name_;
        std::remove(ca_file_->c_str());
        std::remove(wrong_name_ca_file_->c_str());
        delete ca_file_;
        delete wrong_name_ca_file_;
    }

    // Short enough that the stall cases end in a few seconds, long enough for a TLS handshake
    // on a loaded machine.
    static FetchLimits short_limits() {
        // Each test gets a fresh copy, so a case may change its own limits without touching the
        // others.
        FetchLimits limits;
        limits.connect_timeout = 3s;
        limits.total_timeout = 8s;
        limits.stall_timeout = 2500ms;
        limits.ca_file_override = *ca_file_;
        return limits;
    }
    // A total limit that runs out while bytes still trickle in.
    static FetchLimits total_limits() {
        // Trickling routes send a little every 100 ms. With the stall limit at 30 s, only the 1500
        // ms total can end them.
        FetchLimits limits = short_limits();
        limits.total_timeout = 1500ms;
        limits.stall_timeout = 30s;
        return limits;
    }

    static inline TlsIdentity* trusted_ = nullptr;
    static inline TlsIdentity* wrong_name_ = nullptr;
    static inline std::string* ca_file_ = nullptr;
    static inline std::string* wrong_name_ca_file_ = nullptr;
    static inline LoopbackServer* http_ = nullptr;
    static inline LoopbackServer* https_ = nullptr;
    static inline LoopbackServer* https_wrong_name_ = nullptr;
};

TEST_F(FetchIcal, EdgeCases) {
    // A port with nothing listening, so the connection is refused.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/feed";
    FetchLimits untrusting = short_limits();
    untrusting.ca_file_override.reset();  // the system's bundle, which knows nothing of our certificate
    FetchLimits wrong_name = short_limits();
    // Trusts exactly the certificate that https_wrong_name_ presents, so that server's failure
    // comes from the name check and not from trust.
    wrong_name.ca_file_override = *wrong_name_ca_file_;

    struct Case {
        std::string name;
        std::string url;
        std::string expected;
        FetchLimits limits;
        // Each case's bound on the time taken; two cases lower it to 1500 ms.
        std::chrono::milliseconds within = 6s;  // nothing may wait for a server's 20 s pause
    };
    const std::vector<Case> cases = {
        // Scheme test on the raw text.
        {"capital scheme", "HTTPS://127.0.0.1/feed", "error:" + std::string(kBadScheme), short_limits()},
        {"capital http", "Http://127.0.0.1/feed", "error:" + std::string(kBadScheme), short_limits()},
        {"leading space", " " + http_->url("/feed"), "error:" + std::string(kBadScheme), short_limits()},
        {"empty text", "", "error:" + std::string(kBadScheme), short_limits()},
        {"shorter than seven", "http:/", "error:" + std::string(kBadScheme), short_limits()},
        {"other scheme", "ftp://127.0.0.1/feed", "error:" + std::string(kBadScheme), short_limits()},
        {"https alone", "https://", "error:builder error", short_limits()},
        {"http alone", "http://", "error:builder error", short_limits()},
        {"bad port", "http://127.0.0.1:99999/feed", "error:builder error", short_limits()},
        {"embedded NUL", "http://127.0.0.1:1/feed\0.ics"s, "error:builder error", short_limits()},
        // Successful downloads.
        {"http downloaded", http_->url("/feed"), "ok:" + std::string(kFeed), short_limits()},
        {"https downloaded", https_->url("/feed"), "ok:" + std::string(kFeed), short_limits()},
        {"204 with empty body", http_->url("/empty-204"), "ok:", short_limits()},
        {"299 passes", http_->url("/status/299"), "ok:status body", short_limits()},
        {"200 passes", http_->url("/status/200"), "ok:status body", short_limits()},
        // Status test with our own reason phrases.
        {"404", http_->url("/status/404"), "error:HTTP 404 Not Found", short_limits()},
        {"404 over https", https_->url("/status/404"), "error:HTTP 404 Not Found", short_limits()},
        {"499 unknown", http_->url("/status/499"), "error:HTTP 499 <unknown status code>", short_limits()},
        {"306 unknown", http_->url("/status/306"), "error:HTTP 306 <unknown status code>", short_limits()},
        {"418", http_->url("/status/418"), "error:HTTP 418 I'm a teapot", short_limits()},
        {"503", http_->url("/status/503"), "error:HTTP 503 Service Unavailable", short_limits()},
        {"511", http_->url("/status/511"), "error:HTTP 511 Network Authentication Required", short_limits()},
        {"301 without Location", http_->url("/status/301"), "error:HTTP 301 Moved Permanently", short_limits()},
        {"300 with Location is an answer", http_->url("/redirect-status/300"), "error:HTTP 300 Multiple Choices",
         short_limits()},
        {"305 with Location is an answer", http_->url("/redirect-status/305"), "error:HTTP 305 Use Proxy",
         short_limits()},
        {"failed body is not read", http_->url("/status-then-stall/404"), "error:HTTP 404 Not Found", short_limits(),
         1500ms},
        // Decoding.
        {"declared ISO 8859-1", http_->url("/latin1"), "ok:Caf\u00E9 bar", short_limits()},
        {"declared in quotes among parameters", http_->url("/latin1-quoted"), "ok:Caffè però", short_limits()},
        {"UTF-16 by its mark", http_->url("/utf16-bom"),
         "ok:\uFEFF"
         "Caf\u00E8",
         short_limits()},
        {"declared UTF-16BE", http_->url("/utf16be-declared"), "ok:Caf\u00E8", short_limits()},
        {"UTF-8 served as ISO 8859-1", http_->url("/utf8-as-latin1"), "ok:Caffè però", short_limits()},
        {"UTF-8 in pieces served as ISO 8859-1", http_->url("/latin1-in-pieces/utf8"),
         "ok:" + repeated(std::string(300, 'x') + "Caffè ", 40) + "però", short_limits()},
        {"a late byte that is no UTF-8: ISO 8859-1 throughout", http_->url("/latin1-in-pieces/late"),
         "ok:" + repeated(std::string(300, 'x') + "CaffÃ¨ ", 40) + "però", short_limits()},
        {"UTF-16 lone surrogate", http_->url("/utf16-lone-surrogate"), "ok:\uFEFFC\uFFFDa", short_limits()},
        {"UTF-32 without a mark is big-endian", http_->url("/utf32-declared"), "ok:C\u00E8", short_limits()},
        {"unknown charset read as UTF-8", http_->url("/unknown-charset"), "ok:Caf\uFFFD", short_limits()},
        {"a redirect's charset is not the answer's", http_->url("/charset-of-redirect"),
         "ok:\uFEFF"
         "BEGIN:VCALENDAR",
         short_limits()},
        {"one U+FFFD per maximal subpart", http_->url("/broken-utf8"),
         "ok:a\uFFFD"
         "b\uFFFD\uFFFD\uFFFD"
         "c\uFFFD\uFFFD"
         "d",
         short_limits()},
        {"byte-order mark kept", http_->url("/bom"),
         "ok:\uFEFF"
         "BEGIN:VCALENDAR",
         short_limits()},
        // Redirects.
        {"10 redirects followed", http_->url("/redirect/10"), "ok:arrived", short_limits()},
        {"11 redirects", http_->url("/redirect/11"), "error:error following redirect", short_limits()},
        {"redirects over https", https_->url("/redirect/3"), "ok:arrived", short_limits()},
        {"redirect to ftp", http_->url("/redirect-ftp"), "error:builder error", short_limits()},
        // Sending failures.
        {"unreachable port", unreachable, "error:error sending request", short_limits()},
        {"untrusted certificate", https_->url("/feed"), "error:error sending request", untrusting},
        {"certificate for another name", https_wrong_name_->url("/feed"), "error:error sending request", wrong_name},
        {"plain http to a TLS port", "http://127.0.0.1:" + std::to_string(https_->port()) + "/feed",
         "error:error sending request", short_limits()},
        {"not HTTP", http_->url("/garbage"), "error:error sending request", short_limits()},
        {"closed without answer", http_->url("/nothing"), "error:error sending request", short_limits()},
        {"cut after the status line", http_->url("/head-cut/status-line"), "error:error sending request",
         short_limits()},
        {"cut inside the status line", http_->url("/head-cut/status-line-unended"), "error:error sending request",
         short_limits()},
        {"cut inside a header", http_->url("/head-cut/partial-header"), "error:error sending request", short_limits()},
        {"cut before the empty line", http_->url("/head-cut/whole-headers"), "error:error sending request",
         short_limits()},
        {"redirect head cut", http_->url("/head-cut/redirect"), "error:error sending request", short_limits()},
        {"404 head cut", http_->url("/head-cut/not-found"), "error:error sending request", short_limits()},
        {"head cut over https", https_->url("/head-cut/status-line"), "error:error sending request", short_limits()},
        {"redirect head cut over https", https_->url("/head-cut/redirect"), "error:error sending request",
         short_limits()},
        {"stall before the head", http_->url("/stall-head"), "error:error sending request", short_limits()},
        {"total limit before the head", http_->url("/trickle-head"), "error:error sending request", total_limits()},
        // Body failures.
        {"connection cut mid-body", http_->url("/cut"), "error:error decoding response body", short_limits()},
        {"cut mid-body over https", https_->url("/cut"), "error:error decoding response body", short_limits()},
        {"malformed chunk", http_->url("/bad-chunk"), "error:error decoding response body", short_limits()},
        {"stall during the body", http_->url("/stall-body"), "error:error decoding response body", short_limits()},
        {"total limit during the body", http_->url("/trickle-body"), "error:error decoding response body",
         total_limits()},
        {"Content-Length past the bound, at once", http_->url("/huge-length"), "error:error decoding response body",
         short_limits(), 1500ms},
        // A secure download stays secure.
        {"https to http", https_->url("/redirect-to?" + http_->url("/feed")), "error:error sending request",
         short_limits()},
        {"https to HTTP in capitals",
         https_->url("/redirect-to?HTTP://127.0.0.1:" + std::to_string(http_->port()) + "/feed"),
         "error:error sending request", short_limits()},
        {"https to http after an https hop",
         https_->url("/redirect-to?" + https_->url("/redirect-to?" + http_->url("/feed"))),
         "error:error sending request", short_limits()},
        {"https to https", https_->url("/redirect-to?" + https_->url("/feed")), "ok:" + std::string(kFeed),
         short_limits()},
        {"https to a scheme-relative address",
         https_->url("/redirect-to?//127.0.0.1:" + std::to_string(https_->port()) + "/feed"),
         "ok:" + std::string(kFeed), short_limits()},
        {"https to ftp", https_->url("/redirect-to?ftp://127.0.0.1:1/feed"), "error:builder error", short_limits()},
        {"http to https and back to http",
         http_->url("/redirect-to?" + https_->url("/redirect-to?" + http_->url("/feed"))), "ok:" + std::string(kFeed),
         short_limits()},
    };
    // SCOPED_TRACE puts the case name on every failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(fetch_ical(url_args(c.url), c.limits)), c.expected);
        // Shows that no case waited out a server's 20 s pause.
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.within);
    }
}

TEST_F(FetchIcal, ConnectLimit) {
    // A listener whose one-place queue is full drops further connection attempts unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose; getsockname below reads the port it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 leaves room for at most one waiting connection.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    // Three non-blocking connects fill the queue without blocking the test; the sleep gives the
    // kernel time to settle them.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);

    FetchLimits limits;
    // Only the connect limit is shortened. Finishing under 3 s shows that this limit, not a longer
    // default, ended the attempt.
    limits.connect_timeout = 500ms;
    const auto started = std::chrono::steady_clock::now();
    // ntohs turns the port from network byte order into the number for the address.
    const auto result = fetch_ical(url_args("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/feed"),
                                   limits);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome(result), "error:error sending request");
    EXPECT_LT(elapsed, 3s);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(FetchIcal, InvalidArguments) {
    // Every message starts with the key and the command, then gives either a missing key or the
    // type found.
    const std::string prefix = "invalid args `url` for command `fetch_ical`: ";
    // A JSON null and an object without "url" both count as a missing key; a "url" that is null is
    // a type error.
    const std::vector<std::pair<json, std::string>> cases = {
        {json::object(), prefix + "command fetch_ical missing required key url"},
        {json{{"address", "http://127.0.0.1/"}}, prefix + "command fetch_ical missing required key url"},
        {json(nullptr), prefix + "command fetch_ical missing required key url"},
        {json{{"url", nullptr}}, prefix + "invalid type: null, expected a string"},
        {json{{"url", 42}}, prefix + "invalid type: integer `42`, expected a string"},
        {json{{"url", -7}}, prefix + "invalid type: integer `-7`, expected a string"},
        {json{{"url", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
        {json{{"url", true}}, prefix + "invalid type: boolean `true`, expected a string"},
        {json{{"url", json::object()}}, prefix + "invalid type: map, expected a string"},
        {json{{"url", json::array({"http://127.0.0.1/"})}}, prefix + "invalid type: sequence, expected a string"},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments.dump());
        // The overload without limits is used; these fail before any connection is made.
        EXPECT_EQ(outcome(fetch_ical(arguments)), "error:" + expected);
    }
}

// /redirect/2 takes two hops, so the server sees three requests. Each request must be a GET
// carrying only Host and Accept.
TEST_F(FetchIcal, SendsOnePlainGet) {
    std::mutex mutex;
    std::vector<std::string> heads;
    LoopbackServer server([&](Connection& c) {
        {
            std::lock_guard lock(mutex);
            heads.push_back(c.request_head());
        }
        route(c);
    });
    // heads is read after fetch_ical returns, under the mutex the handler also takes.
    ASSERT_EQ(outcome(fetch_ical(url_args(server.url("/redirect/2")), short_limits())), "ok:arrived");

    std::lock_guard lock(mutex);
    ASSERT_EQ(heads.size(), 3u);
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        EXPECT_TRUE(line.starts_with("GET /redirect/")) << line;
        std::set<std::string> names;
        // getline splits on '\n', so each line keeps its '\r', and the empty line ending the head
        // reads as "\r".
        while (std::getline(lines, line) && line != "\r") {
            std::string name = line.substr(0, line.find(':'));
            // Header names are lowercased, because names compare without regard to case.
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            names.insert(name);
        }
        // libcurl's two defaults and nothing of ours: no Referer carrying the address onwards.
        EXPECT_EQ(names, (std::set<std::string>{"host", "accept"}));
    }
}

// The first answer asks to keep the connection and sets a cookie. The second download must open a
// new connection and send no Cookie.
TEST_F(FetchIcal, DownloadsShareNothing) {
    std::mutex mutex;
    std::vector<std::string> heads;
    LoopbackServer server([&](Connection& c) {
        {
            std::lock_guard lock(mutex);
            heads.push_back(c.request_head());
        }
        c.send(http_response(200, "OK", "feed", "Connection: keep-alive\r\nSet-Cookie: session=abc; Path=/\r\n"));
        c.keep_alive();
    });
    EXPECT_EQ(outcome(fetch_ical(url_args(server.url("/a")), short_limits())), "ok:feed");
    EXPECT_EQ(outcome(fetch_ical(url_args(server.url("/b")), short_limits())), "ok:feed");

    // Two separate downloads give two separate connections.
    EXPECT_EQ(server.connections(), 2);  // the first connection, though kept open, is not reused
    std::lock_guard lock(mutex);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1].find("Cookie"), std::string::npos) << heads[1];
}

// About 3 MB of multibyte text arrives byte for byte; EXPECT_TRUE keeps a failure from printing
// both strings.
TEST_F(FetchIcal, LargeBodyArrivesWhole) {
    std::string body;
    // Lines are added until the body reaches at least 3,000,000 bytes.
    for (int i = 0; body.size() < 3'000'000; ++i) body += "LINE " + std::to_string(i) + " città ☎\r\n";
    LoopbackServer server([&](Connection& c) { c.send(http_response(200, "OK", body)); });
    EXPECT_TRUE(outcome(fetch_ical(url_args(server.url("/big")), short_limits())) == "ok:" + body);
}

// A field of /proc/self/status in KiB ("VmRSS").
long status_kib(const std::string& field) {
    // Returns -1 when the field is missing; std::stol skips the spaces after the colon.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

TEST_F(FetchIcal, BodyIsBoundedAt64MiB) {
    // A body of exactly kBound bytes must pass, with or without Content-Length. One more byte must
    // fail, and an endless body must end the download soon after the bound.
    constexpr size_t kBound = 64 * 1024 * 1024;
    const std::string bound_body(kBound, 'x');
    const std::string bound_answer = http_response(200, "OK", bound_body);
    const std::string chunk(1 << 20, 'y');
    std::atomic<size_t> endless_sent{0};
    LoopbackServer server([&](Connection& c) {
        const std::string path = c.path();
        if (path == "/endless") {
            // Sends 1 MiB pieces until a send fails, counting each full piece sent.
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n\r\n")) return;
            while (c.send(chunk)) endless_sent += chunk.size();
        } else if (path == "/bound-with-length") {
            c.send(bound_answer);
        } else {
            // Without Content-Length: the body ends with the connection.
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            c.send(bound_body);
            if (path == "/one-past-bound") c.send("x");
        }
    });
    // Room for 64 MiB to cross a loaded machine; only the bound may end these downloads.
    FetchLimits limits = short_limits();
    limits.connect_timeout = 10s;
    limits.stall_timeout = 10s;
    limits.total_timeout = 30s;

    for (const char* path : {"/bound-with-length", "/bound-without-length"}) {
        SCOPED_TRACE(path);
        const Result<json> result = fetch_ical(url_args(server.url(path)), limits);
        ASSERT_TRUE(result) << result.error();
        // Uses EXPECT_TRUE on the comparison so a failure does not print 64 MiB.
        EXPECT_TRUE(result.value().get_ref<const std::string&>() == bound_body);
    }
    const Result<json> past = fetch_ical(url_args(server.url("/one-past-bound")), limits);
    // If the download wrongly succeeds, the message gives the size it accepted.
    ASSERT_FALSE(past) << "answered with a text of " << past.value().get_ref<const std::string&>().size() << " bytes";
    EXPECT_EQ(past.error(), "error decoding response body");

    // Taken after the bound cases, so only the endless download counts against them.
    const long rss_before = status_kib("VmRSS");
    const long heap_before = static_cast<long>(heap_in_use());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(fetch_ical(url_args(server.url("/endless")), limits)), "error:error decoding response body");
    // Refused once the bound is passed, not when the time runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    // Stopping the server first makes endless_sent final before it is read.
    server.stop();
    // What the server got out before the download let go: the bound and what sockets buffer.
    EXPECT_LT(endless_sent.load(), kBound + 16 * 1024 * 1024);
    // Nothing of the refused body stays: the program holds none of it, and (where freed memory
    // is not held back in a sanitizer's quarantine) none of it stays resident.
    EXPECT_LT(static_cast<long>(heap_in_use()) - heap_before, 16L * 1024 * 1024);
    // A sanitizer's quarantine keeps freed memory resident, so only the heap check applies under
    // one.
    if (!testing_support::sanitizer_allocator()) {
        EXPECT_LT(status_kib("VmRSS") - rss_before, 16 * 1024);
    }
}

TEST_F(FetchIcal, DownloadsRunAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    // The toolkit's own threads: a download loop made on a foreign thread has the toolkit adopt
    // that thread, and what it keeps for an adopted thread is never freed.
    std::vector<std::string> outcomes(4);
    std::vector<std::unique_ptr<QThread>> running;
    for (int i = 0; i < 4; ++i) {
        // Odd i use the HTTPS server and even i the HTTP one, so both kinds run at the same time.
        running.emplace_back(QThread::create([i, &outcomes] {
            const LoopbackServer& server = i % 2 ? *https_ : *http_;
            FetchLimits limits = short_limits();
            limits.stall_timeout = 5s;  // the server keeps quiet for a second
            outcomes[i] = outcome(fetch_ical(url_args(server.url("/slow")), limits));
        }));
        running.back()->start();
    }
    for (auto& one : running) one->wait();
    for (const auto& one : outcomes) EXPECT_EQ(one, "ok:slow");
    // Each answer takes a second; one after the other they would take four.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
}

// Answers of downloads started on one loop, collected from the loop's thread.
struct Collected : testing_support::Answers<std::string> {
    // Each answer is stored as outcome's text, so it can be compared with the same strings as the
    // blocking calls.
    Collected() : testing_support::Answers<std::string>(outcome) {}
};

TEST_F(FetchIcal, ManySlowDownloadsOnOneLoopRunAtOnce) {
    // Far more than any pool sized by cores, each kept waiting a second by its host.
    constexpr size_t kDownloads = 48;
    Collected collected;
    DownloadLoop loop;
    FetchLimits limits = short_limits();
    limits.stall_timeout = 5s;
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kDownloads; ++i) {
        const LoopbackServer& server = i % 4 ? *http_ : *https_;
        // Every fourth download, starting at i = 0, goes over HTTPS. Each call only queues the
        // download and hands its answer to the sink later.
        fetch_ical(loop, url_args(server.url("/slow?n=" + std::to_string(i))), limits, collected.sink());
    }
    // Starting them waited for none.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // All 48 must answer, each after its one-second wait. Finishing within 3 s shows that they
    // waited side by side.
    ASSERT_TRUE(collected.wait_for(kDownloads, 8s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    std::lock_guard lock(collected.mutex);
    EXPECT_EQ(collected.received, std::vector<std::string>(kDownloads, "ok:slow"));
}

// Requests that a server is answering at the same time, and the most there were. A request
// counts from its arrival until just before its answer goes out, so its download still runs
// all that time.
struct InFlight {
    std::mutex mutex;
    int now = 0;
    int peak = 0;

    // Counts the request while the connection is paused, then uncounts it. peak keeps the highest
    // count seen while holding the mutex.
    void hold(Connection& c, std::chrono::milliseconds duration) {
        {
            std::lock_guard lock(mutex);
            peak = std::max(peak, ++now);
        }
        c.pause(duration);
        std::lock_guard lock(mutex);
        --now;
    }
};

// Lowers this process's soft limit of open files for the life of the object.
class OpenFileLimit {
public:
    // The soft limit cannot exceed the hard one, so the lower of the two is used. The return
    // values of getrlimit and setrlimit are not checked.
    explicit OpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Puts back the limits read at construction.
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(FetchIcal, ThousandDownloadsTakeTurnsWithinTheOpenFileLimit) {
    // Each connection is held a while, so that many would be open at once if nothing bounded them.
    InFlight in_flight;
    LoopbackServer server([&](Connection& c) {
        // Holding each connection 20 ms makes many overlap, unless the loop bounds them.
        in_flight.hold(c, 20ms);
        c.send(http_response(200, "OK", "feed " + c.path()));
    });
    // Far fewer open files than the downloads need if they all ran at once, as under a desktop's
    // common limit with more calendars than it allows.
    const OpenFileLimit limit(256);
    constexpr size_t kDownloads = 1000;
    Collected collected;
    {
        // The loop is ended inside this scope, after all the answers are in and before the checks
        // below.
        DownloadLoop loop;
        FetchLimits limits = short_limits();
        limits.total_timeout = 20s;
        for (size_t i = 0; i < kDownloads; ++i)
            fetch_ical(loop, url_args(server.url("/feed?n=" + std::to_string(i))), limits, collected.sink());
        ASSERT_TRUE(collected.wait_for(kDownloads, 60s));
    }
    // Without a bound passed to DownloadLoop, no more than kMaxRunning requests were answered at
    // once.
    EXPECT_LE(in_flight.peak, static_cast<int>(DownloadLoop::kMaxRunning));
    // Each download opens exactly one connection: none is dropped and none is shared.
    EXPECT_EQ(server.connections(), static_cast<int>(kDownloads));
    std::lock_guard lock(collected.mutex);
    std::vector<std::string> expected;
    for (size_t i = 0; i < kDownloads; ++i) expected.push_back("ok:feed /feed?n=" + std::to_string(i));
    std::vector<std::string> got = collected.received;
    // Answers come in whatever order the downloads finish, so both lists are sorted before
    // comparing.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(FetchIcal, DownloadsBeyondTheBoundWaitTheirTurnInOrder) {
    std::mutex mutex;
    std::vector<std::string> paths;
    InFlight in_flight;
    LoopbackServer server([&](Connection& c) {
        {
            std::lock_guard lock(mutex);
            paths.push_back(c.path());
        }
        in_flight.hold(c, 300ms);
        c.send(http_response(200, "OK", "feed"));
    });
    constexpr size_t kBound = 3;
    constexpr size_t kDownloads = 12;
    // At most three transfers run at a time.
    DownloadLoop loop(kBound);
    Collected collected;
    // A stall limit shorter than the whole wait: a transfer's stall clock starts with its turn.
    FetchLimits limits = short_limits();
    // Each wave takes 300 ms and the queue waits about 900 ms before the last wave. A 700 ms stall
    // limit passes only if waiting in line does not count as a stall.
    limits.stall_timeout = 700ms;
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kDownloads; ++i)
        fetch_ical(loop, url_args(server.url("/feed?n=" + std::to_string(i))), limits, collected.sink());
    ASSERT_TRUE(collected.wait_for(kDownloads, 10s));
    // Four waves of 300 ms, not one.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1100ms);
    // The bound is reached exactly, so the waves really run three at a time.
    EXPECT_EQ(in_flight.peak, static_cast<int>(kBound));
    std::lock_guard lock(collected.mutex);
    EXPECT_EQ(collected.received, std::vector<std::string>(kDownloads, "ok:feed"));
    std::lock_guard paths_lock(mutex);
    ASSERT_EQ(paths.size(), kDownloads);
    // In the order added, give or take the downloads of one wave, whose connections race.
    for (size_t i = 0; i < kDownloads; ++i) {
        // The number after '=' is the order the download was added. Arrival position i may differ
        // from it by less than kBound.
        const long n = std::stol(paths[i].substr(paths[i].find('=') + 1));
        EXPECT_LT(std::abs(n - static_cast<long>(i)), static_cast<long>(kBound)) << paths[i] << " came " << i << "th";
    }
}

TEST_F(FetchIcal, DownloadsOnOneLoopShareNothing) {
    std::mutex mutex;
    std::vector<std::string> heads;
    LoopbackServer server([&](Connection& c) {
        {
            std::lock_guard lock(mutex);
            heads.push_back(c.request_head());
        }
        c.pause(300ms);
        c.send(http_response(200, "OK", "feed", "Connection: keep-alive\r\nSet-Cookie: session=abc; Path=/\r\n"));
        c.keep_alive();
    });
    DownloadLoop loop;
    Collected collected;
    // Two at once, then two more after them on the same loop.
    for (const char* path : {"/a", "/b"})
        fetch_ical(loop, url_args(server.url(path)), short_limits(), collected.sink());
    // The second pair is added only after the first pair has answered, when their kept-open
    // connections could be reused.
    ASSERT_TRUE(collected.wait_for(2, 5s));
    for (const char* path : {"/c", "/d"})
        fetch_ical(loop, url_args(server.url(path)), short_limits(), collected.sink());
    ASSERT_TRUE(collected.wait_for(4, 5s));

    EXPECT_EQ(collected.received, std::vector<std::string>(4, "ok:feed"));
    // Four downloads give four connections; no kept-open connection is used again.
    EXPECT_EQ(server.connections(), 4);  // no connection kept open is used again
    std::lock_guard lock(mutex);
    for (const std::string& head : heads) EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
}

// One download waits for a head and one for a body, each against a 20 s pause. Ending the loop
// after 300 ms must answer both within 1500 ms: the first with a sending error and the second with
// a decoding error.
TEST_F(FetchIcal, EndingTheLoopAnswersEveryDownloadStillRunning) {
    Collected collected;
    const auto started = std::chrono::steady_clock::now();
    {
        DownloadLoop loop;
        fetch_ical(loop, url_args(http_->url("/stall-head")), short_limits(), collected.sink());
        fetch_ical(loop, url_args(https_->url("/stall-body")), short_limits(), collected.sink());
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    std::lock_guard lock(collected.mutex);
    // Sorted, because the two answers may arrive in either order.
    std::sort(collected.received.begin(), collected.received.end());
    EXPECT_EQ(collected.received,
              (std::vector<std::string>{"error:error decoding response body", "error:error sending request"}));
}

// Context switches so far of this process's threads named `name`, and how many there are.
std::pair<long, int> thread_switches(const std::string& name) {
    // Walks /proc/self/task and reads each thread's name from its comm file. For threads with a
    // matching name, it adds up the voluntary and nonvoluntary context switch counts.
    long switches = 0;
    int threads = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    // If the directory cannot be read, {0, 0} comes back, which fails the one-thread check below.
    if (!tasks) return {0, 0};
    while (const dirent* entry = ::readdir(tasks)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name) continue;
        ++threads;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stol(line.substr(line.find(':') + 1));
        }
    }
    ::closedir(tasks);
    return {switches, threads};
}

TEST_F(FetchIcal, IdleLoopSleepsUntilWoken) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/feed";
    // The case with earlier downloads has them end in every way: success over HTTP and HTTPS, a
    // 404, a refused connection and a body cut short. None of these may leave anything due that
    // would wake the thread.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"fresh loop", {}},
        {"after downloads that ended every way",
         {http_->url("/feed"), https_->url("/feed"), http_->url("/status/404"), unreachable, http_->url("/cut")}},
    };
    for (const auto& [name, before] : cases) {
        SCOPED_TRACE(name);
        DownloadLoop loop;
        Collected collected;
        for (const std::string& url : before) fetch_ical(loop, url_args(url), short_limits(), collected.sink());
        ASSERT_TRUE(collected.wait_for(before.size(), 8s));
        // Lets the thread finish what the last answers set off before counting starts.
        std::this_thread::sleep_for(200ms);

        const auto [switches_before, threads] = thread_switches("downloads");
        // Exactly one thread named "downloads" exists, and it belongs to this loop.
        ASSERT_EQ(threads, 1);
        std::this_thread::sleep_for(3s);
        // Nothing runs, so nothing is due: the thread stays asleep.
        EXPECT_EQ(thread_switches("downloads").first - switches_before, 0);

        // And an add() still wakes it at once.
        const auto started = std::chrono::steady_clock::now();
        // A new download must wake the sleeping thread at once: its answer comes back within 500
        // ms.
        fetch_ical(loop, url_args(http_->url("/feed")), short_limits(), collected.sink());
        ASSERT_TRUE(collected.wait_for(before.size() + 1, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
        std::lock_guard lock(collected.mutex);
        EXPECT_EQ(collected.received.back(), "ok:" + std::string(kFeed));
    }
}

TEST_F(FetchIcal, EndingTheLoopAnswersDownloadsStillWaitingTheirTurn) {
    Collected collected;
    {
        // A bound of one: one download runs and two wait in the queue when the loop ends.
        DownloadLoop loop(1);
        for (int i = 0; i < 3; ++i)
            fetch_ical(loop, url_args(http_->url("/stall-head?n=" + std::to_string(i))), short_limits(),
                       collected.sink());
        std::this_thread::sleep_for(300ms);
    }
    std::lock_guard lock(collected.mutex);
    // Those still waiting get the same sending error as the one that was running.
    EXPECT_EQ(collected.received, std::vector<std::string>(3, "error:error sending request"));
}

TEST_F(FetchIcal, AddressNeverLeaks) {
    // The canary is put in the host, the port, the password, the path and the query. No answer and
    // no output may contain it.
    const std::string canary = "c4n4ry-s3cr3t";
    const std::string query = "?key=" + canary;
    FetchLimits untrusting = short_limits();
    untrusting.ca_file_override.reset();
    const std::string closed = std::to_string(testing_support::closed_port());

    struct Case {
        std::string url;
        std::string expected;
        FetchLimits limits;
    };
    const std::vector<Case> cases = {
        {"HTTPS://" + canary + ".example/feed", "error:" + std::string(kBadScheme), short_limits()},
        {"https://" + canary + ":port/feed", "error:builder error", short_limits()},
        {"http://user:" + canary + "@127.0.0.1:" + closed + "/feed", "error:error sending request", short_limits()},
        {http_->url("/redirect-ftp" + query), "error:builder error", short_limits()},
        {"http://127.0.0.1:" + closed + "/" + canary, "error:error sending request", short_limits()},
        {https_->url("/feed" + query), "error:error sending request", untrusting},
        {http_->url("/stall-head" + query), "error:error sending request", short_limits()},
        {http_->url("/head-cut/redirect" + query), "error:error sending request", short_limits()},
        {http_->url("/redirect/11" + query), "error:error following redirect", short_limits()},
        {http_->url("/status/404" + query), "error:HTTP 404 Not Found", short_limits()},
        {https_->url("/cut" + query), "error:error decoding response body", short_limits()},
        {http_->url("/stall-body" + query), "error:error decoding response body", short_limits()},
        {http_->url("/feed" + query), "ok:" + std::string(kFeed), short_limits()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const std::string got = outcome(fetch_ical(url_args(c.url), c.limits));
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.expected);
        // Error texts must never carry any part of the address, even when a redirect or a status
        // is reported.
        EXPECT_EQ(got.find(canary), std::string::npos);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out, "");
    }
}

}  // namespace
}  // namespace orvandel
