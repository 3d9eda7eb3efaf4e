#pragma once
// How a page's call is answered, the same for host commands and platform services.

#include <functional>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace orvandel {

// Answers a page's call once, from any thread: a value, or an error text that the page receives
// as it comes. The framework carries the answer back to the page's thread.
using Reply = std::function<void(Result<nlohmann::json>)>;

}  // namespace orvandel
