/*
 * Turns the JSON `rects` argument into a list of ClickRect values, each element read either as an
 * object or as an array. Decoding runs through a chain of steps: argument lookup, the array check,
 * each element, and then that element's fields. Each step returns on the first error. Only the
 * outermost step adds the prefix naming the command and key.
 */
#include "overlay/click_rect_decoding.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "framework/args.h"

namespace orvandel {

namespace {

constexpr std::string_view kKey = "rects";

// Integers become the nearest double (sign kept); floats are taken as they are.
Result<double> read_f64(const nlohmann::json& value) {
    if (!value.is_number()) return make_error(args::invalid_type(value, "f64"));
    return value.get<double>();
}

}  // namespace

Result<std::vector<ClickRect>> read_rects_argument(const nlohmann::json& arguments, std::string_view command) {
    auto present = args::read_present(arguments, command, kKey);
    // A lookup failure is passed on as it is; only decoder messages get the invalid-args prefix.
    if (!present) return make_error(present.error());
    auto rects = read_click_rects(*present.value());
    if (!rects) return make_error(args::invalid_args(command, kKey, rects.error()));
    return rects;
}

Result<std::vector<ClickRect>> read_click_rects(const nlohmann::json& value) {
    if (!value.is_array()) return make_error(args::invalid_type(value, "a sequence"));
    return read_click_rect_list(value);
}

Result<std::vector<ClickRect>> read_click_rect_list(const nlohmann::json& array) {
    std::vector<ClickRect> rects;
    // Mixed elements are allowed: `[[0,0,10,10],{"x":1,"y":2,"w":3,"h":4}]` gives two rectangles
    // in that order.
    rects.reserve(array.size());
    for (const nlohmann::json& element : array) {
        Result<ClickRect> rect = element.is_object() ? read_click_rect_object(element)
                                 : element.is_array()
                                     ? read_click_rect_array(element)
                                     : Result<ClickRect>(make_error(args::invalid_type(element, "struct ClickRect")));
        if (!rect) return make_error(rect.error());
        rects.push_back(rect.value());
    }
    return rects;
}

Result<ClickRect> read_click_rect_array(const nlohmann::json& array) {
    const std::size_t n = array.size();
    std::array<double, 4> fields{};
    // Element types are checked before the length, and nothing past the fourth is looked at.
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) {
        auto number = read_f64(array[i]);
        if (!number) return make_error(number.error());
        fields[i] = number.value();
    }
    // For example, `[1,2,3]` reads three numbers and then fails with length 3. `[1,"a"]` fails on
    // the type of "a" first. `[1,2,3,4,"a"]` fails with length 5, because its fifth element is
    // never read.
    if (n < 4) return make_error("invalid length " + std::to_string(n) + ", expected struct ClickRect with 4 elements");
    if (n > 4) return make_error("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return ClickRect{fields[0], fields[1], fields[2], fields[3]};
}

Result<ClickRect> read_click_rect_object(const nlohmann::json& object) {
    static constexpr std::array<std::string_view, 4> kFields = {"x", "y", "w", "h"};
    std::array<double, 4> values{};
    std::array<bool, 4> seen{};
    // Members come in ascending key order, so which bad member is reported first is fixed.
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string& key = member.key();
        std::size_t index = 0;
        while (index < kFields.size() && kFields[index] != key) ++index;
        if (index == kFields.size()) continue;
        if (seen[index]) return make_error("duplicate field `" + std::string(kFields[index]) + "`");
        auto number = read_f64(member.value());
        if (!number) return make_error(number.error());
        values[index] = number.value();
        seen[index] = true;
    }
    // Missing fields are checked only after every member has been read, in the order x, y, w, h.
    // So `{"y":"a"}` reports the bad type of y, not the missing x.
    for (std::size_t index = 0; index < kFields.size(); ++index) {
        if (!seen[index]) return make_error("missing field `" + std::string(kFields[index]) + "`");
    }
    return ClickRect{values[0], values[1], values[2], values[3]};
}

}  // namespace orvandel
