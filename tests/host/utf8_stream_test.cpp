/*
 * Checks that Utf8StreamDecoder, fed in pieces, gives exactly what utf8_sanitize gives for the
 * whole input. The inputs are fixed tricky strings, a string of all 256 byte values and 200 random
 * mixes. Each input is fed whole, split once at every offset, one byte at a time and in random
 * small pieces.
 */
#include "framework/utf8_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "framework/utf8.h"

namespace orvandel {
namespace {

using namespace std::string_literals;

// Inputs where a cut in the wrong place would change the text: sequences broken at every byte,
// overlongs, surrogates, values past U+10FFFF, stray continuation bytes, a byte-order mark.
std::vector<std::string> tricky_inputs() {
    std::vector<std::string> inputs = {
        "",
        "plain ASCII text that is longer than one machine word",
        "\xEF\xBB\xBF"
        "BEGIN:VCALENDAR",
        "città è già ☎ 😀 \xF4\x8F\xBF\xBF",
        "a\xF0\x9F\x98"
        "b",
        "\xF0\x9F\x98",
        "\xED\xA0\x80\xED\xBF\xBF",
        "\xE0\x80\xAF\xC0\xAF\xC1\xBF",
        "\xF4\x90\x80\x80\xF5\x80\x80\x80",
        "\x80\x80\x80\x80\x80\x80x",
        "\xF0\x9F\x98\x80\x80\x80\x80\x80",
        "\xC3\xE2\x82\xF0\x9F\xF0",
        "Caf\xE9 bar\xE9\xE9",
        "\xFF\xFE\xFD\xFC",
        "x\xE2\x82\xAC\xE2\x82\xAC\xE2\x82y\xE2",
    };
    // All byte values 0 to 255 in order, one 256-byte input.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    inputs.push_back(every_byte);

    // The fixed seed makes the same 200 strings every run. Each is 0 to 23 bytes long, drawn from
    // the eleven one-byte pieces.
    std::mt19937 random(12345);
    const std::string pieces[] = {"a", "\x80", "\xBF", "\xC3", "\xE2", "\xED", "\xF0", "\xF4", "\x9F", "\xA0", "\xFF"};
    for (int n = 0; n < 200; ++n) {
        std::string s;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) s += pieces[random() % std::size(pieces)];
        inputs.push_back(s);
    }
    return inputs;
}

// Unlike the cuts in the other decoder test, sizes are piece lengths. at is clamped to the size,
// so lengths that add up past the end give empty pieces instead of a substr out of range. For five
// bytes and sizes {3,3} the pieces are [0,3), [3,5) and an empty rest.
std::string decode_in_pieces(const std::string& bytes, const std::vector<size_t>& sizes) {
    Utf8StreamDecoder decoder;
    size_t at = 0;
    for (size_t size : sizes) {
        decoder.feed(std::string_view(bytes).substr(at, size));
        at = std::min(at + size, bytes.size());
    }
    decoder.feed(std::string_view(bytes).substr(at));
    return decoder.finish();
}

TEST(Utf8StreamDecoder, WholeInputMatchesSanitize) {
    for (const std::string& input : tricky_inputs()) {
        EXPECT_EQ(decode_in_pieces(input, {}), utf8_sanitize(input)) << testing::PrintToString(input);
    }
}

// ASSERT_EQ ends the test at the first mismatch, so one broken input reports one failing cut.
TEST(Utf8StreamDecoder, EveryCutMatchesSanitize) {
    for (const std::string& input : tricky_inputs()) {
        const std::string expected = utf8_sanitize(input);
        for (size_t cut = 0; cut <= input.size(); ++cut) {
            ASSERT_EQ(decode_in_pieces(input, {cut}), expected) << testing::PrintToString(input) << " cut " << cut;
        }
    }
}

TEST(Utf8StreamDecoder, TinyPiecesMatchSanitize) {
    std::mt19937 random(777);
    for (const std::string& input : tricky_inputs()) {
        const std::string expected = utf8_sanitize(input);
        ASSERT_EQ(decode_in_pieces(input, std::vector<size_t>(input.size(), 1)), expected)
            << testing::PrintToString(input);
        for (int round = 0; round < 5; ++round) {
            std::vector<size_t> sizes;
            // Random lengths 0 to 3 are added until they reach the input size. The sum may pass
            // it, which the clamp in decode_in_pieces absorbs.
            for (size_t total = 0; total < input.size();) {
                sizes.push_back(random() % 4);  // empty pieces included
                total += sizes.back();
            }
            ASSERT_EQ(decode_in_pieces(input, sizes), expected) << testing::PrintToString(input);
        }
    }
}

}  // namespace
}  // namespace orvandel
