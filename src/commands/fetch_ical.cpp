#include "commands/fetch_ical.h"

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <string_view>

#include <curl/curl.h>

#include "framework/args.h"
#include "framework/text_stream.h"

namespace orvandel {

namespace {

// The only texts a failure may give: none of them carries the address or the cause.
constexpr std::string_view kBadScheme = "URL non valido: deve iniziare con https://";
constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "error decoding response body";

constexpr long kMaxRedirects = 10;
// Far above any real calendar, and small enough that a server that never stops sending cannot
// take the program's memory, nor give the page a text too long for a string.
constexpr curl_off_t kMaxBody = 64 * 1024 * 1024;

Error fail(std::string_view text) { return make_error(std::string(text)); }

std::string_view reason_phrase(long code) {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

Error status_error(long code) {
    return make_error("HTTP " + std::to_string(code) + " " + std::string(reason_phrase(code)));
}

// Only these are redirects we follow; libcurl would also follow any other 3xx that carries a
// Location (300, 304, 305...), which are answers, not redirects.
bool is_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

bool ci_starts_with(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Where the download stood when it ended: the failure text depends on the phase.
enum class Phase {
    awaiting_head,  // request under way, no complete response head yet
    redirecting,    // a redirect's head arrived; libcurl is following it
    body,           // the final head was 2xx; reading the body
    rejected,       // the final head was outside 2xx; stopped without reading the body
};

struct Transfer {
    CURL* handle = nullptr;
    std::chrono::steady_clock::duration stall_timeout{};
    // Unset until the transfer starts: it may wait its turn on the loop first.
    std::optional<std::chrono::steady_clock::time_point> last_byte;
    Phase phase = Phase::awaiting_head;
    // Between a status line and the empty line that ends its head. libcurl takes a connection
    // that closes inside a head for the end of that head (and follows its Location), so a head
    // still open at the end, or when the next status line comes, was cut off.
    bool in_head = false;
    bool head_cut = false;
    bool has_location = false;    // the current head names a Location to go to
    std::string location_scheme;  // that Location's scheme, lower case; empty when relative
    std::string content_type;     // the current head's Content-Type
    // Began over https: a redirect to plain http would let anyone on that leg change the feed.
    bool secure = false;
    bool downgraded = false;  // stopped at a redirect from https to http
    bool too_large = false;   // stopped at a body longer than kMaxBody
    curl_off_t received = 0;  // bytes of the final answer's body so far
    long status = 0;
    TextStreamDecoder body;  // decoded as it arrives, so the raw bytes are never kept whole
};

// The scheme of a Location value, lower case, or empty when it has none (a relative address,
// which keeps the scheme of the address it came from).
std::string scheme_of(std::string_view location) {
    std::string scheme;
    for (const char c : location) {
        if (c == ':') return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(other && !scheme.empty())) return {};
        scheme.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return {};
}

// The charset parameter of a Content-Type value, unquoted, or empty.
std::string charset_of(std::string_view content_type) {
    size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        content_type.remove_prefix(at + 1);
        at = content_type.find(';');
        const std::string_view parameter = trim(content_type.substr(0, at));
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = trim(parameter.substr(0, equals));
        if (name.size() != 7 || !ci_starts_with(name, "charset")) continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    t->last_byte = std::chrono::steady_clock::now();

    if (line.starts_with("HTTP/")) {
        if (t->in_head) {
            t->head_cut = true;
            return 0;
        }
        t->in_head = true;
        t->phase = Phase::awaiting_head;
        t->has_location = false;
        t->content_type.clear();
        return n;
    }
    if (ci_starts_with(line, "content-type:")) {
        t->content_type = trim(line.substr(13));
        return n;
    }
    if (ci_starts_with(line, "location:")) {
        const std::string_view location = trim(line.substr(9));
        t->has_location = !location.empty();
        t->location_scheme = scheme_of(location);
        return n;
    }
    if (line != "\r\n" && line != "\n") return n;

    // End of one response head.
    t->in_head = false;
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // interim; the real head follows
    if (is_redirect(code) && t->has_location) {
        t->phase = Phase::redirecting;
        if (t->secure && t->location_scheme == "http") {
            t->downgraded = true;
            return 0;
        }
        return n;
    }
    t->status = code;
    if (code < 200 || code > 299) {
        // The body of a failed answer is not wanted: stop here.
        t->phase = Phase::rejected;
        return 0;
    }
    t->phase = Phase::body;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
        if (length > kMaxBody) {
            t->too_large = true;
            return 0;
        }
    }
    // Only the final answer's head says how its body is written.
    TextStreamDecoder decoder(charset_of(t->content_type));
    if (length > 0) decoder.reserve(static_cast<size_t>(length));
    t->body = std::move(decoder);
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_byte = std::chrono::steady_clock::now();
    if (t->phase != Phase::body) return n;  // only the final answer's body is the feed
    // Content-Length may be absent or wrong: the bytes themselves are counted too.
    if (static_cast<curl_off_t>(n) > kMaxBody - t->received) {
        t->too_large = true;
        return 0;
    }
    t->received += static_cast<curl_off_t>(n);
    try {
        t->body.feed(std::string_view(data, n));
    } catch (const std::bad_alloc&) {
        return 0;  // the download fails as a body that cannot be read
    }
    return n;
}

// Called about once a second even while nothing arrives. libcurl's own low-speed limit
// averages over several seconds, so a body that stops after a burst would run on for long.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (!t->last_byte) t->last_byte = now;
    return now - *t->last_byte > t->stall_timeout ? 1 : 0;
}

bool connected(CURL* handle) {
    curl_off_t connect_us = 0;
    return curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect_us) == CURLE_OK && connect_us > 0;
}

Error failure_of(CURLcode code, const Transfer& t) {
    if (t.too_large) return fail(kBodyError);
    if (t.downgraded) return fail(kSendError);
    if (t.head_cut) return fail(kSendError);
    if (t.phase == Phase::rejected) return status_error(t.status);
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return fail(kRedirectError);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            // A redirect to an unusable address, or an address that never reached a server.
            // Once connected, the same codes mean the server's answer was not HTTP.
            if (t.phase == Phase::redirecting) return fail(kBuilderError);
            if (t.phase == Phase::awaiting_head && !connected(t.handle)) return fail(kBuilderError);
            break;
        case CURLE_FAILED_INIT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return fail(kBuilderError);
        default:
            break;
    }
    return fail(t.phase == Phase::body ? kBodyError : kSendError);
}

bool passes_scheme_test(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// One download's handle and what its callbacks keep; lives until the loop has finished it.
struct Download {
    Transfer transfer;
    Reply answer;
};

Result<nlohmann::json> conclude(CURLcode code, Transfer& t) {
    if (code != CURLE_OK) return failure_of(code, t);
    if (t.in_head || t.phase != Phase::body) return fail(kSendError);

    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return status_error(status);

    try {
        return nlohmann::json(t.body.finish());
    } catch (const std::bad_alloc&) {
        return fail(kBodyError);
    }
}

void download(DownloadLoop& loop, const std::string& url, const FetchLimits& limits, Reply answer) {
    // libcurl takes the address as a C string; an embedded NUL would silently cut it short.
    if (url.find('\0') != std::string::npos) return answer(fail(kBuilderError));
    if (!loop.ready()) return answer(fail(kBuilderError));

    // A handle of its own for every download, and nothing of it kept for the next one: no
    // connection, cookie, cache or credential carries over.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return answer(fail(kBuilderError));
    CURL* h = handle.get();

    auto d = std::make_shared<Download>();
    d->answer = std::move(answer);
    Transfer& t = d->transfer;
    t.handle = h;
    t.stall_timeout = limits.stall_timeout;
    t.secure = url.starts_with("https://");

    // Nothing here turns on verbose output or an error buffer: libcurl's messages quote the
    // address, and the address must not leave this function.
    const bool configured = set(h, CURLOPT_URL, url.c_str()) && set(h, CURLOPT_HTTPGET, 1L) &&
                            set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
                            set(h, CURLOPT_REDIR_PROTOCOLS_STR, t.secure ? "https" : "http,https") &&
                            set(h, CURLOPT_FOLLOWLOCATION, 1L) && set(h, CURLOPT_MAXREDIRS, kMaxRedirects) &&
                            set(h, CURLOPT_NOSIGNAL, 1L) &&
                            // The loop's multi handle would otherwise keep connections, name lookups and TLS
                            // sessions for the next download.
                            set(h, CURLOPT_FRESH_CONNECT, 1L) && set(h, CURLOPT_FORBID_REUSE, 1L) &&
                            set(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L) && set(h, CURLOPT_SSL_SESSIONID_CACHE, 0L) &&
                            // Our callback in place of libcurl's progress meter, which would write to stderr.
                            set(h, CURLOPT_XFERINFOFUNCTION, &on_progress) && set(h, CURLOPT_XFERINFODATA, &t) &&
                            set(h, CURLOPT_NOPROGRESS, 0L) && set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
                            set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())) &&
                            set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count())) &&
                            set(h, CURLOPT_SSL_VERIFYPEER, 1L) && set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
                            set(h, CURLOPT_BUFFERSIZE, 256L * 1024L) && set(h, CURLOPT_HEADERFUNCTION, &on_header) &&
                            set(h, CURLOPT_HEADERDATA, &t) && set(h, CURLOPT_WRITEFUNCTION, &on_body) &&
                            set(h, CURLOPT_WRITEDATA, &t);
    if (!configured) return d->answer(fail(kBuilderError));
    if (limits.ca_file_override) {
        if (!set(h, CURLOPT_CAINFO, limits.ca_file_override->c_str()) ||
            !set(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)))
            return d->answer(fail(kBuilderError));
    }

    loop.add(handle.release(), [d](CURLcode code) {
        Result<nlohmann::json> result = conclude(code, d->transfer);
        d->answer(std::move(result));
    });
}

FetchLimits limits_from_environment() {
    FetchLimits limits;
    // OpenSSL's own variable for another set of trusted roots (a company's, or a test's), which
    // libcurl would otherwise ignore in favour of its built-in bundle path.
    if (const char* roots = std::getenv("SSL_CERT_FILE"); roots && *roots) limits.ca_file_override = roots;
    return limits;
}

}  // namespace

void fetch_ical(DownloadLoop& loop, const nlohmann::json& arguments, Reply answer) {
    fetch_ical(loop, arguments, limits_from_environment(), std::move(answer));
}

void fetch_ical(DownloadLoop& loop, const nlohmann::json& arguments, const FetchLimits& limits, Reply answer) {
    auto url = args::read_string(arguments, "fetch_ical", "url");
    if (!url) return answer(make_error(url.error()));
    if (!passes_scheme_test(url.value())) return answer(fail(kBadScheme));
    download(loop, url.value(), limits, std::move(answer));
}

Result<nlohmann::json> fetch_ical(const nlohmann::json& arguments) {
    return fetch_ical(arguments, limits_from_environment());
}

Result<nlohmann::json> fetch_ical(const nlohmann::json& arguments, const FetchLimits& limits) {
    std::promise<Result<nlohmann::json>> answered;
    std::future<Result<nlohmann::json>> answer = answered.get_future();
    DownloadLoop loop;
    fetch_ical(loop, arguments, limits,
               [&answered](Result<nlohmann::json> result) { answered.set_value(std::move(result)); });
    return answer.get();
}

}  // namespace orvandel
