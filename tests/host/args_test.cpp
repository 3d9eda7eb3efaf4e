/*
 * Tests the argument helpers' error texts: how describe_value names each JSON value, and how
 * invalid_type, missing_key and invalid_args compose their messages. It also checks how
 * read_present, read_string and read_bool report a missing key, a null or a wrong type in the full
 * message a command body would return.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/args.h"

using nlohmann::json;
namespace args = orvandel::args;

namespace {

// One table row: the gtest name suffix, the JSON value, and the description expected of that
// value.
struct ValueCase {
    const char* name;
    json value;
    std::string described;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

std::string gtest_name(const testing::TestParamInfo<ValueCase>& info) { return info.param.name; }

class DescribeValue : public testing::TestWithParam<ValueCase> {};

// Each value is checked three ways: described alone, inside the invalid-type text, and as the url
// argument of a read_string call, which succeeds only for strings.
TEST_P(DescribeValue, NamesTheValueInTheFullText) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(args::describe_value(c.value), c.described);
    EXPECT_EQ(args::invalid_type(c.value, "a string"), "invalid type: " + c.described + ", expected a string");

    // Through a decoder, the way a command's body sees it.
    auto read = args::read_string(json{{"url", c.value}}, "fetch_ical", "url");
    if (c.value.is_string()) {
        ASSERT_TRUE(read.ok());
    } else {
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(),
                  "invalid args `url` for command `fetch_ical`: invalid type: " + c.described + ", expected a string");
    }
}

// Rows cover every JSON kind and the integer extremes of the signed and unsigned 64-bit ranges.
// They include floats that must keep or gain a decimal point and never use an exponent, and
// strings whose quotes, backslashes and control characters are escaped while other non-ASCII text
// passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Args, DescribeValue,
    testing::Values(
        ValueCase{"null", nullptr, "null"}, ValueCase{"true", true, "boolean `true`"},
        ValueCase{"false", false, "boolean `false`"}, ValueCase{"negative_integer", -3, "integer `-3`"},
        ValueCase{"zero", 0, "integer `0`"},
        ValueCase{"largest_unsigned", std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
        ValueCase{"smallest_integer", std::numeric_limits<std::int64_t>::min(), "integer `-9223372036854775808`"},
        ValueCase{"float", 1.5, "floating point `1.5`"},
        ValueCase{"float_shortest_digits", 0.1, "floating point `0.1`"},
        ValueCase{"float_negative", -0.25, "floating point `-0.25`"},
        ValueCase{"float_small_without_exponent", 1e-7, "floating point `0.0000001`"},
        ValueCase{"float_large_without_exponent", 1e21, "floating point `1000000000000000000000.0`"},
        // A whole float keeps its decimal point, so that it never reads as an integer.
        ValueCase{"float_whole", 2.0, "floating point `2.0`"},
        ValueCase{"float_negative_zero", -0.0, "floating point `-0.0`"},
        ValueCase{"string_plain", "abc", "string \"abc\""}, ValueCase{"string_empty", "", "string \"\""},
        ValueCase{"string_quote", "a\"b", "string \"a\\\"b\""},
        ValueCase{"string_backslash", "a\\b", "string \"a\\\\b\""},
        ValueCase{"string_newline_tab_return", "a\nb\tc\rd", "string \"a\\nb\\tc\\rd\""},
        ValueCase{"string_control_characters", std::string("\x01\x1f\x7f", 3), "string \"\\u{1}\\u{1f}\\u{7f}\""},
        ValueCase{"string_nul", std::string("a\0b", 3), "string \"a\\u{0}b\""},
        // UTF-8 C2 80 and C2 9F: the first and last C1 control; U+00A0 right after them stays.
        ValueCase{"string_c1_control_characters", "a\u0080b\u009f\u00a0", "string \"a\\u{80}b\\u{9f}\u00a0\""},
        ValueCase{"string_non_ascii", "caffè 🛸", "string \"caffè 🛸\""},
        ValueCase{"sequence", json::array({1, 2}), "sequence"}, ValueCase{"empty_sequence", json::array(), "sequence"},
        ValueCase{"map", json{{"a", 1}}, "map"}, ValueCase{"empty_map", json::object(), "map"}),
    gtest_name);

TEST(Args, FloatDescriptionReadsBackToTheSameNumber) {
    // Values where shortest round-trip printing matters: a repeating fraction, the smallest
    // subnormal and the largest finite double.
    for (double value : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308}) {
        std::string text = args::describe_value(value);
        const std::string prefix = "floating point `";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        ASSERT_EQ(text.back(), '`') << text;
        // Strips the prefix and the closing backtick, leaving only the digits to parse back.
        std::string digits = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        double read_back = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), read_back);
        EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size()) << text;
        EXPECT_EQ(read_back, value) << text;
        // Even at 5e-324 and about 1.8e308 the text must be plain positional digits.
        EXPECT_EQ(digits.find('e'), std::string::npos) << text;
    }
}

TEST(Args, MissingKeyTexts) {
    // missing_key uses no backticks, unlike invalid_args, which wraps the key and the command in
    // them.
    EXPECT_EQ(args::missing_key("fetch_ical", "url"), "command fetch_ical missing required key url");
    EXPECT_EQ(args::invalid_args("set_flight_active", "active", "boom"),
              "invalid args `active` for command `set_flight_active`: boom");

    const std::string missing =
        "invalid args `url` for command `fetch_ical`: command fetch_ical missing required key url";
    // An empty object, another key, an array, null and a bare string all lack the key, and both
    // readers give the same nested text for each.
    for (const json& arguments :
         {json::object(), json{{"other", 1}}, json::array({"url"}), json(nullptr), json("url")}) {
        auto present = args::read_present(arguments, "fetch_ical", "url");
        ASSERT_FALSE(present.ok()) << arguments.dump();
        EXPECT_EQ(present.error(), missing);
        auto text = args::read_string(arguments, "fetch_ical", "url");
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), missing);
    }
}

TEST(Args, ReadersReturnPresentValues) {
    // The key mapped to null is kept in the object, which the last checks rely on.
    const json arguments = {{"url", "https://example.test/a.ics"}, {"active", true}, {"nothing", nullptr}};
    auto url = args::read_string(arguments, "fetch_ical", "url");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value(), "https://example.test/a.ics");

    auto active = args::read_bool(arguments, "set_flight_active", "active");
    ASSERT_TRUE(active.ok());
    EXPECT_TRUE(active.value());

    // A key holding null is present: read_present finds it, the typed readers refuse it.
    auto nothing = args::read_present(arguments, "cmd", "nothing");
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing.value()->is_null());
    auto as_bool = args::read_bool(arguments, "cmd", "nothing");
    ASSERT_FALSE(as_bool.ok());
    EXPECT_EQ(as_bool.error(), "invalid args `nothing` for command `cmd`: invalid type: null, expected a boolean");
}

TEST(Args, BoolReaderNamesTheWrongValue) {
    // A string value is described with its quotes inside the message.
    auto read = args::read_bool(json{{"active", "yes"}}, "set_flight_active", "active");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(
        read.error(),
        "invalid args `active` for command `set_flight_active`: invalid type: string \"yes\", expected a boolean");
    // An integer 1 is no boolean; the reader does not coerce truthy values.
    auto number = args::read_bool(json{{"active", 1}}, "set_flight_active", "active");
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error(),
              "invalid args `active` for command `set_flight_active`: invalid type: integer `1`, expected a boolean");
}

}  // namespace
