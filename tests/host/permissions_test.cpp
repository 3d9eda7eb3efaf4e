/*
 * Checks the page permission grant from page_permissions() through check_service_call and
 * url_in_scope. A table of service calls, each with the calling window's label and page origin,
 * must be allowed or refused with an exact error text, and a list of URLs must fall inside or
 * outside the opener's scope. In the table, a foreign or missing origin is reported by origin,
 * while a call outside the grant or from an unknown window is reported with the window label.
 * Further tests pin the grant's size, its count per service, its window labels and scope patterns,
 * and that it covers every call the pages make.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "config/page_permissions.h"
#include "framework/permissions.h"

using orvandel::check_service_call;
using orvandel::page_permissions;
using orvandel::PagePermissions;
using orvandel::url_in_scope;

namespace {

// Passed as the internal origin on every call, and used as the page origin in most cases.
constexpr char kInternal[] = "orvandel://app";

// An empty error means the call must be allowed; otherwise the refusal text must match exactly.
struct CallCase {
    const char* name;
    std::string service;
    std::string operation;
    std::string label;
    std::string origin;
    std::string error;  // empty: allowed
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class PermissionCheck : public testing::TestWithParam<CallCase> {};

TEST_P(PermissionCheck, AllowsOnlyGrantedCallsOfOwnPages) {
    const CallCase& c = GetParam();
    auto result = check_service_call(page_permissions(), c.service, c.operation, c.label, c.origin, kInternal);
    if (c.error.empty()) {
        // On an unexpected refusal the error text is printed to show which check failed.
        EXPECT_TRUE(result.ok()) << result.error();
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
}

// The cases show the rules: the label is matched with case and must be main or overlay; the origin
// ignores case and a trailing slash but refuses another port or a longer host; an operation is
// granted per service, so open_url under store is refused; an empty origin is reported as "(none)"
// and an empty label leaves nothing after "window ". Setting size, position, click-through or
// always-on-top, closing, and creating webviews are refused for both windows.
INSTANTIATE_TEST_SUITE_P(
    Permissions, PermissionCheck,
    testing::Values(
        CallCase{"store_load_main", "store", "load", "main", kInternal, ""},
        CallCase{"store_save_overlay", "store", "save", "overlay", kInternal, ""},
        CallCase{"autostart_from_overlay", "autostart", "enable", "overlay", kInternal, ""},
        CallCase{"opener_from_main", "opener", "open_url", "main", kInternal, ""},
        CallCase{"window_show_main", "window", "show", "main", kInternal, ""},
        CallCase{"window_focus_main", "window", "set_focus", "main", kInternal, ""},
        CallCase{"event_listen_overlay", "event", "listen", "overlay", kInternal, ""},
        CallCase{"origin_case_and_slash", "store", "get", "main", "ORVANDEL://App/", ""},
        CallCase{"resize_refused", "window", "set_size", "main", kInternal,
                 "window.set_size not allowed for window main"},
        CallCase{"move_refused", "window", "set_position", "overlay", kInternal,
                 "window.set_position not allowed for window overlay"},
        CallCase{"close_refused", "window", "close", "main", kInternal, "window.close not allowed for window main"},
        CallCase{"click_through_refused", "window", "set_ignore_cursor_events", "overlay", kInternal,
                 "window.set_ignore_cursor_events not allowed for window overlay"},
        CallCase{"always_on_top_refused", "window", "set_always_on_top", "main", kInternal,
                 "window.set_always_on_top not allowed for window main"},
        CallCase{"create_webview_refused", "webview", "create_webview", "main", kInternal,
                 "webview.create_webview not allowed for window main"},
        CallCase{"unknown_service", "shell", "execute", "main", kInternal, "shell.execute not allowed for window main"},
        CallCase{"operation_of_other_service", "store", "open_url", "main", kInternal,
                 "store.open_url not allowed for window main"},
        CallCase{"other_label", "store", "get", "settings", kInternal, "store.get not allowed for window settings"},
        CallCase{"empty_label", "store", "get", "", kInternal, "store.get not allowed for window "},
        CallCase{"label_case_matters", "store", "get", "Main", kInternal, "store.get not allowed for window Main"},
        CallCase{"foreign_origin", "store", "get", "main", "https://evil.example",
                 "store.get not allowed for origin https://evil.example"},
        CallCase{"internal_host_other_port", "store", "get", "main", "orvandel://app:8080",
                 "store.get not allowed for origin orvandel://app:8080"},
        CallCase{"lookalike_origin", "store", "get", "overlay", "orvandel://app.evil",
                 "store.get not allowed for origin orvandel://app.evil"},
        CallCase{"no_origin", "store", "get", "main", "", "store.get not allowed for origin (none)"}),
    [](const testing::TestParamInfo<CallCase>& info) { return info.param.name; });

// With no internal origin given, the call is refused even though its page origin is empty too.
TEST(Permissions, NoInternalOriginRefusesEveryCall) {
    EXPECT_FALSE(check_service_call(page_permissions(), "store", "get", "main", "", "").ok());
}

struct UrlCase {
    const char* url;
    bool allowed;
};

TEST(Permissions, UrlScopeOfTheOpener) {
    const std::vector<UrlCase> cases = {
        {"https://meet.google.com/abc-defg-hij", true},
        {"http://example.test/path?q=1#frag", true},
        {"HTTPS://zoom.us/j/123", true},
        {"mailto:someone@example.test", true},
        {"tel:+390612345678", true},
        {"https://", true},
        {"ftp://files.example.test/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"httpx://example.test", false},
        {"http:/example.test", false},
        {" https://example.test", false},
        {"example.test/https://x", false},
        {"", false},
    };
    const auto scope = page_permissions().url_scope;
    for (const UrlCase& c : cases) EXPECT_EQ(url_in_scope(scope, c.url), c.allowed) << c.url;
}

// Each * matches any run, even an empty one, and the pattern must match the whole text. "abcbc"
// matches a*b*c with the first * empty and the second covering "cb"; "abcx" fails on the trailing
// x. An empty pattern list matches nothing, and "*" matches the empty string.
TEST(Permissions, WildcardMatchesAnyRunAsAWhole) {
    const std::vector<std::string> patterns = {"a*b*c"};
    EXPECT_TRUE(url_in_scope(patterns, "abc"));
    EXPECT_TRUE(url_in_scope(patterns, "axxbyyc"));
    EXPECT_TRUE(url_in_scope(patterns, "abcbc"));
    EXPECT_FALSE(url_in_scope(patterns, "abcx"));
    EXPECT_FALSE(url_in_scope(patterns, "xabc"));
    EXPECT_FALSE(url_in_scope(patterns, "ab"));
    EXPECT_TRUE(url_in_scope({"*"}, ""));
    EXPECT_FALSE(url_in_scope({}, "https://example.test"));
    EXPECT_TRUE(url_in_scope({"https://example.test"}, "https://example.test"));
    // Without a *, the pattern must equal the URL exactly, so a trailing slash is refused.
    EXPECT_FALSE(url_in_scope({"https://example.test"}, "https://example.test/"));
    // Only the scheme ignores case.
    EXPECT_FALSE(url_in_scope({"https://example.test/A"}, "https://example.test/a"));
}

TEST(Permissions, GrantHoldsTheOperationsOfEachService) {
    const PagePermissions permissions = page_permissions();
    // The per-service counts below add up to this total: 14 + 4 + 3 + 2 + 31 + 4 + 8 + 5 + 22 + 12
    // + 8 + 1 = 114.
    EXPECT_EQ(permissions.allowed.size(), 114u);
    EXPECT_EQ(permissions.window_labels, (std::vector<std::string>{"main", "overlay"}));
    EXPECT_EQ(permissions.url_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

    std::map<std::string, int> per_service;
    // allowed holds service and operation pairs; counting by service catches an operation moved
    // from one service to another even when the total is unchanged.
    for (const auto& [service, operation] : permissions.allowed) ++per_service[service];
    const std::map<std::string, int> expected = {{"store", 14},  {"event", 4},   {"autostart", 3}, {"opener", 2},
                                                 {"window", 31}, {"webview", 4}, {"app", 8},       {"image", 5},
                                                 {"menu", 22},   {"tray", 12},   {"path", 8},      {"resources", 1}};
    EXPECT_EQ(per_service, expected);
}

// Every operation the pages call must pass allows, so shrinking the grant cannot silently break a
// page.
TEST(Permissions, GrantCoversWhatThePagesCall) {
    const PagePermissions permissions = page_permissions();
    const std::vector<std::pair<std::string, std::string>> used = {{"store", "load"},
                                                                   {"store", "get"},
                                                                   {"store", "set"},
                                                                   {"store", "has"},
                                                                   {"store", "delete"},
                                                                   {"store", "clear"},
                                                                   {"store", "reset"},
                                                                   {"store", "keys"},
                                                                   {"store", "values"},
                                                                   {"store", "entries"},
                                                                   {"store", "length"},
                                                                   {"store", "reload"},
                                                                   {"store", "save"},
                                                                   {"store", "get_store"},
                                                                   {"event", "emit"},
                                                                   {"event", "emit_to"},
                                                                   {"event", "listen"},
                                                                   {"event", "unlisten"},
                                                                   {"autostart", "is_enabled"},
                                                                   {"autostart", "enable"},
                                                                   {"autostart", "disable"},
                                                                   {"opener", "open_url"},
                                                                   {"window", "show"},
                                                                   {"window", "hide"},
                                                                   {"window", "set_focus"},
                                                                   {"window", "toggle_maximize"},
                                                                   {"window", "scene_identifier"},
                                                                   {"window", "is_always_on_top"},
                                                                   {"window", "monitor_from_point"}};
    for (const auto& [service, operation] : used)
        EXPECT_TRUE(permissions.allows(service, operation)) << service << "." << operation;
}

}  // namespace
