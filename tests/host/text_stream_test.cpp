#include "framework/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvandel {
namespace {

using namespace std::string_literals;

struct Case {
    std::string name;
    std::string charset;
    std::string bytes;
    std::string text;  // UTF-8
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"no charset: UTF-8", "", "Caff\xC3\xA8 per\xC3\xB2", "Caffè però"},
        {"declared ISO 8859-1", "iso-8859-1", "Caff\xE8 per\xF2", "Caffè però"},
        {"charset names in any case", "ISO-8859-1", "Caff\xE8", "Caffè"},
        {"latin1 alias", "latin1", "\xE0\xE9", "àé"},
        {"Windows 1252, beyond Qt's own sets", "windows-1252", "\x80 \x93x\x94", "€ “x”"},
        {"declared UTF-8 keeps its maximal subparts", "utf-8",
         "a\xF0\x9F\x98"
         "b\xC0\xAF",
         "a\uFFFD"
         "b\uFFFD\uFFFD"},
        {"unknown charset: UTF-8", "x-no-such-set", "Caf\xE9 \xC3\xA8", "Caf\uFFFD è"},
        {"UTF-16LE mark", "",
         "\xFF\xFE"
         "C\0a\0f\0\xE8\0"s,
         "\uFEFF"
         "Caf\u00E8"},
        {"UTF-16BE mark", "",
         "\xFE\xFF"
         "\0C\0a\0f\0\xE8"s,
         "\uFEFF"
         "Caf\u00E8"},
        {"a UTF-16 mark decides over the declared set", "iso-8859-1",
         "\xFF\xFE"
         "C\0"s,
         "\uFEFFC"},
        {"a UTF-8 mark decides over the declared set", "iso-8859-1", "\xEF\xBB\xBF\xC3\xA8", "\uFEFF\u00E8"},
        {"surrogate pair", "",
         "\xFF\xFE\x3D\xD8\x00\xDE"
         "!\0"s,
         "\uFEFF😀!"},
        {"UTF-16 without a mark is big-endian", "utf-16", "\0C\0\xE8"s, "C\u00E8"},
        {"declared UTF-16LE", "UTF-16LE", "C\0\xE8\0"s, "C\u00E8"},
        {"UTF-16 cut after one byte of a unit", "",
         "\xFF\xFE"
         "C\0D"s,
         "\uFEFF"
         "C\uFFFD"},
        {"UTF-16 ending on a high surrogate", "",
         "\xFF\xFE"
         "C\0\x3D\xD8"s,
         "\uFEFF"
         "C\uFFFD"},
        {"empty", "iso-8859-1", "", ""},
        {"shorter than a mark", "", "\xFF", "\uFFFD"},
        {"two bytes, no mark", "", "ab", "ab"},
    };
    return table;
}

std::string decode_in_pieces(const Case& c, const std::vector<size_t>& cuts) {
    TextStreamDecoder decoder(c.charset);
    size_t from = 0;
    for (size_t cut : cuts) {
        decoder.feed(std::string_view(c.bytes).substr(from, cut - from));
        from = cut;
    }
    decoder.feed(std::string_view(c.bytes).substr(from));
    return decoder.finish();
}

TEST(TextStreamDecoder, DecodesByMarkOrDeclaredSetOrUtf8) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_in_pieces(c, {}), c.text);
    }
}

TEST(TextStreamDecoder, TheSameTextHoweverTheBytesAreSplit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> every_byte;
        for (size_t i = 1; i < c.bytes.size(); ++i) every_byte.push_back(i);
        EXPECT_EQ(decode_in_pieces(c, every_byte), c.text) << "one byte a piece";
        for (size_t i = 0; i <= c.bytes.size(); ++i) EXPECT_EQ(decode_in_pieces(c, {i}), c.text) << "cut at " << i;
    }
}

TEST(TextStreamDecoder, ReservingChangesNothing) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TextStreamDecoder decoder(c.charset);
        decoder.reserve(1000);
        decoder.feed(c.bytes);
        EXPECT_EQ(decoder.finish(), c.text);
    }
}

}  // namespace
}  // namespace orvandel
