/*
 * Case-folding and wildcard helpers behind the page permission checks. check_service_call first
 * looks up the exact (service, operation) pair and the window label, then compares the page origin
 * with the internal origin after lowering case and dropping one trailing slash. url_in_scope
 * lowers only the scheme of the URL and of each pattern, then needs a whole-string glob match.
 */
#include "framework/permissions.h"

#include <algorithm>

namespace orvandel {

namespace {

// ASCII only: every byte outside A-Z passes unchanged, so no locale affects a comparison.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Scheme and host of an origin are case-insensitive; a trailing slash carries no meaning.
std::string normalized_origin(std::string_view origin) {
    std::string out = lowered(origin);
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The text with its leading scheme (up to the first ':') in lower case; unchanged when it does
// not start with a scheme.
std::string with_lower_scheme(std::string_view text) {
    std::string out(text);
    const std::size_t colon = out.find(':');
    if (colon == std::string::npos || colon == 0) return out;
    for (std::size_t i = 0; i < colon; ++i)
        if (!is_scheme_char(out[i], i == 0)) return out;
    std::transform(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(colon), out.begin(), lower);
    return out;
}

// Whole-string match where '*' stands for any run of characters, the empty run included.
bool glob_match(std::string_view pattern, std::string_view text) {
    // On a mismatch the matcher goes back to the last '*' and lets it take one more character.
    // Trace "a*c" on "abcbc": the star takes "b" and 'c' matches, the next 'b' finds the pattern
    // used up, so the star grows until it holds "bcb" and the last 'c' matches.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool PagePermissions::allows(std::string_view service, std::string_view operation) const {
    return allowed.count({std::string(service), std::string(operation)}) > 0;
}

bool PagePermissions::applies_to(std::string_view window_label) const {
    return std::find(window_labels.begin(), window_labels.end(), window_label) != window_labels.end();
}

Result<void> check_service_call(const PagePermissions& permissions, std::string_view service,
                                std::string_view operation, std::string_view window_label, std::string_view page_origin,
                                std::string_view internal_origin) {
    const std::string call = std::string(service) + "." + std::string(operation);
    if (!permissions.allows(service, operation) || !permissions.applies_to(window_label))
        return make_error(call + " not allowed for window " + std::string(window_label));
    // An empty internal origin refuses every call, even from a page whose origin is empty too.
    if (internal_origin.empty() || normalized_origin(page_origin) != normalized_origin(internal_origin))
        return make_error(call + " not allowed for origin " +
                          (page_origin.empty() ? std::string("(none)") : std::string(page_origin)));
    return {};
}

bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url) {
    const std::string candidate = with_lower_scheme(url);
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(with_lower_scheme(pattern), candidate); });
}

}  // namespace orvandel
