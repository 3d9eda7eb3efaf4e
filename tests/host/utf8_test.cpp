// UTF-8 reading with one U+FFFD per maximal ill-formed subpart.
#include <gtest/gtest.h>

#include "framework/utf8.h"

namespace orvandel {
namespace {

constexpr char R[] = "\xEF\xBF\xBD";

TEST(Utf8Sanitize, ReplacesEachMaximalSubpartOnce) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xEF\xBB\xBF"
         "BEGIN",
         "\xEF\xBB\xBF"
         "BEGIN"},                                                         // the byte-order mark stays
        {"caf\xC3\xA9 \xF0\x9F\x9B\xB8", "caf\xC3\xA9 \xF0\x9F\x9B\xB8"},  // well-formed stays
        {"caf\xE9", std::string("caf") + R},                               // ISO 8859-1 byte
        {"\x80\x80", std::string(R) + R},                                  // lone continuation bytes
        {"\xE2\x82", std::string(R)},                                      // truncated: one subpart
        {"\xE2\x82"
         "A",
         std::string(R) + "A"},
        {"\xF0\x9F\x9B", std::string(R)},
        {"\xC0\xAF", std::string(R) + R},                  // overlong lead never starts one
        {"\xE0\x80\xAF", std::string(R) + R + R},          // E0 needs A0..BF next
        {"\xED\xA0\x80", std::string(R) + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // past U+10FFFF
        {"\xF5\x80", std::string(R) + R},
        {"\xE2\x82\xAC\xE2", std::string("\xE2\x82\xAC") + R},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8_sanitize(in), out) << testing::PrintToString(in);
}

// Where well-formed UTF-8 stops, and whether what follows is a sequence the bytes cut short.
TEST(Utf8Scan, TellsWholeSequencesFromOpenAndBrokenOnes) {
    struct Case {
        std::string bytes;
        size_t whole;
        bool open;
    };
    const std::vector<Case> cases = {
        {"", 0, false},
        {"0123456789abcdefghij", 20, false},
        {"caf\xC3\xA9 \xF0\x9F\x9B\xB8", 10, false},
        {"0123456789\xC3", 10, true},
        {"ab\xF0\x9F\x9B", 2, true},
        {"ab\xE2\x82"
         "A",
         2, false},
        {"0123456789abcdef\xE9 ", 16, false},
        {"\x80", 0, false},
        {"a\xED\xA0", 1, false},  // a surrogate is never well-formed, cut short or not
        {"a\xE0\x80", 1, false},
        {"a\xF4\x90", 1, false},
        {"a\xC0", 1, false},
        {std::string("a\0b", 3), 3, false},
    };
    for (const Case& c : cases) {
        const Utf8Scan scan = utf8_scan(c.bytes);
        EXPECT_EQ(scan.whole, c.whole) << testing::PrintToString(c.bytes);
        EXPECT_EQ(scan.open, c.open) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace orvandel
