/*
 * Tests read_rects_argument and read_click_rect_object. read_rects_argument takes a command's
 * argument object, reads its "rects" array and decodes each element into a ClickRect, from either
 * four numbers or an object with x, y, w and h. Numbers are stored as doubles without clamping,
 * and decoding stops at the first failing element. Any failure yields a fixed prefix naming the
 * argument and command, followed by a message whose exact wording each case pins. The cases also
 * pin which fault is reported when several are present.
 */
#include "overlay/click_rect_decoding.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvandel {
namespace {

// Every expected error, including the missing "rects" key, begins with this text.
const std::string kPrefix = "invalid args `rects` for command `set_click_rects`: ";

struct DecodeCase {
    std::string name;
    std::string arguments;             // the call's argument object, as JSON text
    std::vector<ClickRect> rects;      // expected list when `error` is empty
    std::optional<std::string> error;  // expected message after the prefix
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class ClickRectDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ClickRectDecoding, DecodesOrRejectsWithTheExactText) {
    const DecodeCase& c = GetParam();
    // The arguments text in every case is valid JSON, so parse does not throw.
    auto decoded = read_rects_argument(nlohmann::json::parse(c.arguments));
    if (c.error) {
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), kPrefix + *c.error);
    } else {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded.value(), c.rects);
    }
}

const ClickRect k10_20_30_40{10, 20, 30, 40};

// A short array reports "with 4 elements", while a long one reports "expected fewer elements".
// Elements are type-checked as they are read, so [1,"a",3] names the string, but the fifth item of
// [1,2,3,4,"a"] is never read. Object members are visited in the sorted key order nlohmann::json
// keeps, so "x" is checked before "y", and a bad "w" before the missing "x". Keys other than x, y,
// w and h are ignored. 9007199254740993 is 2^53+1 and rounds to 2^53.
INSTANTIATE_TEST_SUITE_P(
    Rects, ClickRectDecoding,
    ::testing::Values(
        DecodeCase{"array_form", R"({"rects": [[10, 20, 30, 40]]})", {k10_20_30_40}, {}},
        DecodeCase{"object_form_extra_text_key_ignored",
                   R"({"rects": [{"x": 10, "y": 20, "w": 30, "h": 40, "label": "banner"}]})",
                   {k10_20_30_40},
                   {}},
        DecodeCase{"near_miss_keys_skipped_unexamined",
                   R"({"rects": [{"X": "no", "width": [], "h": 40, "w": 30, "y": 20, "x": 10}]})",
                   {k10_20_30_40},
                   {}},
        DecodeCase{"order_and_duplicates_kept",
                   R"({"rects": [[1, 1, 1, 1], {"x": 2, "y": 2, "w": 2, "h": 2}, [1, 1, 1, 1]]})",
                   {{1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}},
                   {}},
        DecodeCase{"negative_integers_keep_their_sign", R"({"rects": [[-3, -20, 0, 7]]})", {{-3, -20, 0, 7}}, {}},
        DecodeCase{"floats_as_they_are",
                   R"({"rects": [{"x": 0.1, "y": -1.5, "w": 1e300, "h": 2.5}]})",
                   {{0.1, -1.5, 1e300, 2.5}},
                   {}},
        DecodeCase{"large_integer_to_nearest_double",
                   R"({"rects": [[9007199254740993, 0, 0, 0]]})",
                   {{9007199254740992.0, 0, 0, 0}},
                   {}},
        DecodeCase{"empty_array_empty_list", R"({"rects": []})", {}, {}},
        DecodeCase{"three_numbers",
                   R"({"rects": [[1, 2, 3]]})",
                   {},
                   "invalid length 3, expected struct ClickRect with 4 elements"},
        DecodeCase{"empty_inner_array",
                   R"({"rects": [[]]})",
                   {},
                   "invalid length 0, expected struct ClickRect with 4 elements"},
        DecodeCase{"five_numbers",
                   R"({"rects": [[1, 2, 3, 4, 5]]})",
                   {},
                   "invalid length 5, expected fewer elements in array"},
        DecodeCase{"four_numbers_and_a_text_fifth_unexamined",
                   R"({"rects": [[1, 2, 3, 4, "a"]]})",
                   {},
                   "invalid length 5, expected fewer elements in array"},
        DecodeCase{"element_type_checked_before_length",
                   R"({"rects": [[1, "a", 3]]})",
                   {},
                   R"(invalid type: string "a", expected f64)"},
        DecodeCase{
            "boolean_in_array", R"({"rects": [[1, 2, 3, true]]})", {}, "invalid type: boolean `true`, expected f64"},
        DecodeCase{"missing_h", R"({"rects": [{"x": 1, "y": 2, "w": 3}]})", {}, "missing field `h`"},
        DecodeCase{"empty_object", R"({"rects": [{}]})", {}, "missing field `x`"},
        DecodeCase{"x_a_text",
                   R"({"rects": [{"x": "1", "y": 2, "w": 3, "h": 4}]})",
                   {},
                   R"(invalid type: string "1", expected f64)"},
        DecodeCase{"text_escaped_in_message",
                   R"({"rects": [{"x": "a\"b\\c", "y": 2, "w": 3, "h": 4}]})",
                   {},
                   R"(invalid type: string "a\"b\\c", expected f64)"},
        DecodeCase{"members_visited_in_key_order",
                   R"({"rects": [{"y": "late", "x": "early"}]})",
                   {},
                   R"(invalid type: string "early", expected f64)"},
        DecodeCase{
            "bad_member_before_missing_field", R"({"rects": [{"w": null}]})", {}, "invalid type: null, expected f64"},
        DecodeCase{"bare_number", R"({"rects": [5]})", {}, "invalid type: integer `5`, expected struct ClickRect"},
        DecodeCase{"null_element", R"({"rects": [null]})", {}, "invalid type: null, expected struct ClickRect"},
        DecodeCase{"first_failure_after_good_elements",
                   R"({"rects": [[1, 2, 3, 4], [1.5]]})",
                   {},
                   "invalid length 1, expected struct ClickRect with 4 elements"},
        DecodeCase{"rects_an_object",
                   R"({"rects": {"x": 1, "y": 2, "w": 3, "h": 4}})",
                   {},
                   "invalid type: map, expected a sequence"},
        DecodeCase{"rects_a_text", R"({"rects": "[]"})", {}, R"(invalid type: string "[]", expected a sequence)"},
        DecodeCase{"rects_null", R"({"rects": null})", {}, "invalid type: null, expected a sequence"},
        DecodeCase{"rects_absent", R"({"rect": []})", {}, "command set_click_rects missing required key rects"},
        DecodeCase{
            "arguments_not_an_object", R"([[1, 2, 3, 4]])", {}, "command set_click_rects missing required key rects"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Nothing is normalised: NaN and infinities reach the list as they come (JSON text cannot
// carry them, but a reader's values can).
TEST(ClickRectDecodingValues, NonFiniteNumbersStoredAsTheyCome) {
    nlohmann::json rect = {{"x", std::nan("")}, {"y", INFINITY}, {"w", -INFINITY}, {"h", 0.0}};
    // The single-object decoder is called directly, because a value built in code can hold NaN
    // where parsed text cannot.
    auto decoded = read_click_rect_object(rect);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_TRUE(std::isnan(decoded.value().x));
    EXPECT_EQ(decoded.value().y, INFINITY);
    EXPECT_EQ(decoded.value().w, -INFINITY);
}

}  // namespace
}  // namespace orvandel
