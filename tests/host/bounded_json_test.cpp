/*
 * Tests parse_bounded_json. It returns the same value nlohmann::json would, but sets the fault
 * TooDeep for nesting past kMaxJsonDepth and Invalid for malformed text, and on any fault it
 * leaves a discarded value. The cases put nesting exactly at the bound and one past it, using
 * plain arrays and using objects and arrays taking turns.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/bounded_json.h"

using orvandel::JsonFault;
using orvandel::kMaxJsonDepth;
using orvandel::parse_bounded_json;

namespace {

// arrays(3) is "[[[]]]", three containers deep.
std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Objects and arrays taking turns: {"k":[{"k":[...]}]}
std::string mixed(int depth) {
    // For depth 3 this builds {"k":[{"k":null}]}, each level adding one container, with null at
    // the innermost level.
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += i % 2 ? "[" : "{\"k\":";
        close = (i % 2 ? "]" : "}") + close;
    }
    return open + "null" + close;
}

struct Case {
    const char* name;
    std::string text;
    JsonFault fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BoundedJson : public testing::TestWithParam<Case> {};

TEST_P(BoundedJson, RefusesNestingPastTheBound) {
    const auto parsed = parse_bounded_json(GetParam().text);
    EXPECT_EQ(parsed.fault, GetParam().fault);
    if (GetParam().fault == JsonFault::None) {
        EXPECT_EQ(parsed.value.dump(), nlohmann::json::parse(GetParam().text).dump());
    } else {
        EXPECT_TRUE(parsed.value.is_discarded());
    }
}

// Brackets inside a string do not count toward depth, and an empty text is Invalid.
INSTANTIATE_TEST_SUITE_P(
    Json, BoundedJson,
    testing::Values(Case{"scalar", "42", JsonFault::None}, Case{"object", R"({"a":[1,{"b":null}]})", JsonFault::None},
                    Case{"arrays_at_the_bound", arrays(kMaxJsonDepth), JsonFault::None},
                    Case{"mixed_at_the_bound", mixed(kMaxJsonDepth), JsonFault::None},
                    Case{"arrays_one_past", arrays(kMaxJsonDepth + 1), JsonFault::TooDeep},
                    Case{"mixed_one_past", mixed(kMaxJsonDepth + 1), JsonFault::TooDeep},
                    Case{"arrays_200000_deep_under_a_key", R"({"k":)" + arrays(200000) + "}", JsonFault::TooDeep},
                    Case{"brackets_inside_a_text", "[\"" + std::string(100000, '[') + "\"]", JsonFault::None},
                    Case{"invalid", "{\"a\":", JsonFault::Invalid}, Case{"empty", "", JsonFault::Invalid}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(BoundedJsonDepth, DeepAndUnclosedIsRefusedWithoutBuildingIt) {
    // Either fault is accepted here, since the text is both too deep and unclosed.
    EXPECT_NE(parse_bounded_json(std::string(200000, '[')).fault, JsonFault::None);
}

}  // namespace
