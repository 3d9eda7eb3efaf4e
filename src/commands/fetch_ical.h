#pragma once
// Host command fetch_ical: downloads one calendar feed and answers with its text.
//
// The address is the user's secret. It is used for the request only: no answer, error text or
// output of any kind carries it or any part of it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/download_loop.h"
#include "framework/reply.h"
#include "framework/result.h"

namespace orvandel {

// How long a download may take. The callers wait for every answer, so nothing waits forever.
struct FetchLimits {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};  // name lookup, TCP and TLS
    std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};    // the whole download
    // No byte at all for this long (from the start, or since the last byte of a head or body)
    // ends the download; checked about once a second.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
    // Trust this PEM file instead of the system's CA bundle (SSL_CERT_FILE, or a test's own).
    std::optional<std::string> ca_file_override;
};

// Decodes `url` from the call's arguments and downloads it with one GET on `loop`; returns at
// once. `answer` is called exactly once: with the body as a JSON string (UTF-8, ill-formed
// bytes replaced) or one of the fixed failure texts; from the loop's thread, or from the
// calling thread when the call fails before any request. The forms without limits use the
// default limits, trusting the roots in SSL_CERT_FILE when it is set.
void fetch_ical(DownloadLoop& loop, const nlohmann::json& arguments, Reply answer);
void fetch_ical(DownloadLoop& loop, const nlohmann::json& arguments, const FetchLimits& limits, Reply answer);

// The same on a loop of its own, waiting for the answer.
Result<nlohmann::json> fetch_ical(const nlohmann::json& arguments);
Result<nlohmann::json> fetch_ical(const nlohmann::json& arguments, const FetchLimits& limits);

}  // namespace orvandel
