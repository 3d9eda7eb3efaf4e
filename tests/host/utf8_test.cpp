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

}  // namespace
}  // namespace orvandel
