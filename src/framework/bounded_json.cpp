#include "framework/bounded_json.h"

namespace orvandel {

BoundedJson parse_bounded_json(std::string_view text) {
    using nlohmann::json;
    bool too_deep = false;
    // The library's parser itself does not recurse; a container past the bound is dropped as it
    // starts, so nothing deep is ever built.
    const json::parser_callback_t bound = [&too_deep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        return true;
    };
    json value = json::parse(text, bound, /*allow_exceptions=*/false);
    if (too_deep) return {json(json::value_t::discarded), JsonFault::TooDeep};
    if (value.is_discarded()) return {std::move(value), JsonFault::Invalid};
    return {std::move(value), JsonFault::None};
}

}  // namespace orvandel
