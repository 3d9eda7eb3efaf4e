#pragma once
// One host command called by a page: its name, its JSON argument object and the way to answer.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace orvandel {

struct CommandCall {
    std::string name;
    nlohmann::json arguments;  // the page's argument object, as sent
    // Answers the page once, from any thread: a value, or an error text that the page receives
    // as it comes. The framework carries the answer back to the page's thread.
    std::function<void(Result<nlohmann::json>)> respond;
};

}  // namespace orvandel
