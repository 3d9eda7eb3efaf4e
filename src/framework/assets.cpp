#include "framework/assets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "framework/brotli_decode.h"
#include "framework/utf8.h"

namespace orvandel {

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
    const AssetEntry* entry = table_->find(key);
    if (!entry) return std::nullopt;
    return brotli_decode(entry->compressed);
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// "/" followed by the path's segments joined by "/": repeated and backslash separators fold,
// "." segments drop and ".." climbs no higher than the root.
std::string key_for(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            std::string_view segment = path.substr(start, i - start);
            if (segment == "..") {
                if (!segments.empty()) segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                segments.push_back(segment);
            }
            start = i + 1;
        }
    }
    std::string key;
    for (std::string_view segment : segments) {
        key.push_back('/');
        key.append(segment);
    }
    return key.empty() ? "/" : key;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

bool looks_like_html(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f')) {
        ++i;
    }
    std::string_view rest = bytes.substr(i);
    if (starts_with_ci(rest, "<!--")) return true;
    // An opening tag must end at a space or ">" to count.
    static constexpr std::array<std::string_view, 17> tags = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<META"};
    for (std::string_view tag : tags) {
        if (starts_with_ci(rest, tag) && rest.size() > tag.size() &&
            (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
            return true;
        }
    }
    return false;
}

std::string_view extension_of(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string content_type_for(std::string_view bytes, std::string_view requested_path) {
    using namespace std::string_view_literals;
    if (looks_like_html(bytes)) return "text/html";
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return "image/gif";
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (bytes.starts_with("\x00\x00\x01\x00"sv)) return "image/x-icon";
    if (bytes.starts_with("%PDF-"sv)) return "application/pdf";
    if (bytes.starts_with("\x00"
                          "asm"sv))
        return "application/wasm";

    const std::string_view ext = extension_of(requested_path);
    if (ext == "css") return "text/css";
    if (ext == "js") return "text/javascript";
    return "text/html";
}

AssetResponse serve_asset_request(const AssetProvider& assets, std::string_view url, std::string_view origin) {
    // Query and fragment never name an asset; only addresses of our origin have a path.
    std::string_view address = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    std::string_view raw_path;
    if (address.starts_with(origin)) raw_path = address.substr(origin.size());

    // "page/" names the same asset as "page"; the path is matched decoded, as UTF-8.
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    std::string path = utf8_sanitize(percent_decode(raw_path));

    // The bare origin is the settings page; keys are matched without the leading "/".
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    // Extension-less and folder addresses, then the settings page for anything unknown;
    // an entry that does not decode counts as missing.
    const std::array<std::string, 4> candidates = {key_for(path), key_for(path + ".html"),
                                                   key_for(path + "/index.html"), std::string("/index.html")};
    std::optional<std::string> bytes;
    std::string found_key;
    for (const std::string& key : candidates) {
        bytes = assets.get(key);
        if (bytes) {
            found_key = key;
            break;
        }
    }

    AssetResponse response;
    if (!bytes) {
        // Only when the table lacks "/index.html" itself, a broken build.
        response.status = 500;
        response.content_type = "text/plain";
        response.body = "asset not found: " + path;
    } else {
        // The engine reads pages as UTF-8, so no invalid sequence may reach it.
        response.body = ends_with(found_key, ".html") ? utf8_sanitize(*bytes) : std::move(*bytes);
        // The bytes decide first, so a mislabelled file is served as what it is.
        response.content_type = content_type_for(response.body, path);
    }
    response.headers = {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", response.content_type}};
    return response;
}

}  // namespace orvandel
