#pragma once
// Which platform-service operations the pages may call, from which windows, and which
// addresses the URL opener may open. Host commands are not subject to these checks.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace orvandel {

struct PagePermissions {
    std::set<std::pair<std::string, std::string>> allowed;  // (service, operation)
    std::vector<std::string> window_labels;                 // windows whose pages hold the grant
    std::vector<std::string> url_scope;                     // patterns; "*" is any run of characters

    bool allows(std::string_view service, std::string_view operation) const;
    bool applies_to(std::string_view window_label) const;
};

// Allows the call when the (service, operation) pair is granted, the page's window carries one
// of the granted labels and the page was served from the internal origin. A refusal names the
// call, e.g. "window.set_size not allowed for window main".
Result<void> check_service_call(const PagePermissions& permissions, std::string_view service,
                                std::string_view operation, std::string_view window_label, std::string_view page_origin,
                                std::string_view internal_origin);

// Whether `url` matches one of `patterns` as a whole; "*" matches any run of characters and the
// scheme is compared without regard to case.
bool url_in_scope(const std::vector<std::string>& patterns, std::string_view url);

}  // namespace orvandel
