#pragma once
// JSON from outside the program (the store file, a page's arguments, a later launch's
// message), parsed with a bound on its nesting. The JSON library's serialiser, copy and
// comparison recurse once per level, so a deep enough value would overflow the stack.

#include <string_view>

#include <nlohmann/json.hpp>

namespace orvandel {

// Containers inside containers, the outermost one counted: far above the few levels that the
// program itself writes.
inline constexpr int kMaxJsonDepth = 128;

enum class JsonFault { None, Invalid, TooDeep };

struct BoundedJson {
    nlohmann::json value;  // discarded unless `fault` is None
    JsonFault fault = JsonFault::None;
};

BoundedJson parse_bounded_json(std::string_view text);

}  // namespace orvandel
