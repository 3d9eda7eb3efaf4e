#pragma once
// One host command called by a page: its name and its JSON argument object. It is answered
// through the Reply that comes with it, as a service's call is.

#include <string>

#include <nlohmann/json.hpp>

#include "framework/reply.h"

namespace orvandel {

struct CommandCall {
    std::string name;
    nlohmann::json arguments;  // the page's argument object, as sent
};

}  // namespace orvandel
