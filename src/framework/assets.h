#pragma once
// The pages, scripts, style sheets and sprite that the program carries inside itself, and the
// answer to a web view's request for one of them. Nothing here touches Qt: the scheme handler
// only forwards requests and answers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvandel {

struct AssetEntry {
    std::string_view key;                       // absolute path with a leading "/"
    std::span<const unsigned char> compressed;  // one brotli stream
};

// Entries sorted by key (the generator sorts them), so a lookup is one binary search.
class AssetTable {
public:
    constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}
    const AssetEntry* find(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::span<const AssetEntry> entries_;
};

// The read-only record handed through start-up into the application context.
class AssetProvider {
public:
    explicit AssetProvider(const AssetTable& table) : table_(&table) {}
    // The decompressed bytes of the entry with exactly this key; nothing when there is no such
    // entry or its stream does not decode.
    std::optional<std::string> get(std::string_view key) const;

private:
    const AssetTable* table_;
};

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
    std::string body;
};

// Answers a request for `url` (the request's whole address) under `origin`, e.g.
// "orvandel://app". Fallbacks: path + ".html", path + "/index.html", "index.html".
AssetResponse serve_asset_request(const AssetProvider& assets, std::string_view url, std::string_view origin);

// Content type by signature first, then by the requested path's extension.
std::string content_type_for(std::string_view bytes, std::string_view requested_path);

// The built-in table, generated from the page build.
const AssetTable& embedded_assets();

}  // namespace orvandel
