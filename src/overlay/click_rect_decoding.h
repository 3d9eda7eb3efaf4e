#pragma once
// Decoding of the `rects` argument of `set_click_rects` and `set_drawn_rects`: a JSON array
// whose elements are rectangles, each an object with the number keys "x", "y", "w", "h" or an
// array of exactly four numbers. The first failure ends the decoding.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay/overlay_state.h"
#include "framework/result.h"

namespace orvandel {

// The whole argument: the list under `rects` of the call's argument object, or the full
// invalid-args text ("invalid args `rects` for command `{command}`: " and the message).
Result<std::vector<ClickRect>> read_rects_argument(const nlohmann::json& arguments,
                                                   std::string_view command = "set_click_rects");

// The steps below answer the bare decoder message, without the invalid-args prefix.

// The value must be an array: "invalid type: {value}, expected a sequence".
Result<std::vector<ClickRect>> read_click_rects(const nlohmann::json& value);

// The elements of an array in order; an element neither an object nor an array fails with
// "invalid type: {value}, expected struct ClickRect".
Result<std::vector<ClickRect>> read_click_rect_list(const nlohmann::json& array);

// An array of exactly four numbers x, y, w, h.
Result<ClickRect> read_click_rect_array(const nlohmann::json& array);

// An object with the number keys "x", "y", "w", "h"; other keys are skipped unexamined.
Result<ClickRect> read_click_rect_object(const nlohmann::json& object);

}  // namespace orvandel
