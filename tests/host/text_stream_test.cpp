/*
 * Checks TextStreamDecoder against a table of cases, each giving a declared charset, the raw bytes
 * and the UTF-8 text that must come out. decode_in_pieces builds a decoder from the charset, feeds
 * the bytes split at chosen offsets, then calls finish once. The tests feed each case whole, one
 * byte at a time and cut once at every offset, and check a long feed whose last piece changes the
 * reading. They also check that calling reserve first changes nothing.
 */
#include "framework/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvandel {
namespace {

using namespace std::string_literals;

// name only labels failures through SCOPED_TRACE; charset goes straight to the decoder's
// constructor, bytes is what gets fed and text is what finish must return.
struct Case {
    std::string name;
    std::string charset;
    std::string bytes;
    std::string text;  // UTF-8
};

// Built once on first call and shared by every test. Literals holding zero bytes end in the s
// suffix so the zeros stay in the string; without it the string would stop at the first zero.
// Literals are split where a hex escape is followed by a character that is itself a hex digit, so
// the escape does not swallow it.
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
        // Bytes that are UTF-8 are read as UTF-8, whatever the header says; the declared set
        // reads them only when somewhere they are not.
        {"UTF-8 served as ISO 8859-1", "iso-8859-1", "Caff\xC3\xA8 per\xC3\xB2", "Caffè però"},
        {"UTF-8 served as Windows 1252", "windows-1252", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "€ 5 😀"},
        {"ASCII served as ISO 8859-1", "iso-8859-1", "BEGIN:VCALENDAR", "BEGIN:VCALENDAR"},
        {"UTF-8 at first, then a byte it cannot be: the declared set reads it all", "iso-8859-1", "\xC3\xA8 ok \xE8",
         "Ã¨ ok è"},
        {"ending inside what would be a UTF-8 sequence", "iso-8859-1", "ab\xC3\xA8\xE2\x82", "abÃ¨â\xC2\x82"},
        {"a lone UTF-16 surrogate in UTF-8 bytes", "windows-1252", "a\xED\xA0\x80", "aí\u00A0€"},
        {"no charset: bad bytes stay U+FFFD", "", "\xC3\xA8 \xE8", "è \uFFFD"},
        // A lone surrogate in UTF-16 or UTF-32 is ill-formed like any other.
        {"UTF-16 lone high surrogate", "",
         "\xFF\xFE"
         "\x3D\xD8"
         "C\0"s,
         "\uFEFF\uFFFD"
         "C"},
        {"UTF-16 lone low surrogate", "utf-16be", "\xDE\x00\0C"s, "\uFFFDC"},
        {"UTF-16 two high surrogates, then a pair", "utf-16le", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\uFFFD😀"},
        // UTF-16 and UTF-32 are no supersets of ASCII: their text is often valid UTF-8 by accident,
        // so a declared one is read as declared.
        {"UTF-16 of ASCII without a mark", "utf-16", "\0B\0E"s, "BE"},
        {"UTF-32 without a mark is big-endian", "utf-32", "\0\0\0C\0\0\0\xE8"s, "C\u00E8"},
        {"UTF-32 of ASCII without a mark", "UTF-32", "\0\0\0B\0\0\0E"s, "BE"},
        {"declared UTF-32LE", "utf-32le", "C\0\0\0\x00\xF6\x01\0"s, "C😀"},
        {"UTF-32LE mark", "",
         "\xFF\xFE\0\0"
         "C\0\0\0"s,
         "\uFEFF"
         "C"},
        {"UTF-32BE mark decides over the declared set", "iso-8859-1",
         "\0\0\xFE\xFF"
         "\0\0\0C"s,
         "\uFEFF"
         "C"},
        {"UTF-32 surrogate", "utf-32be", "\0\0\xD8\0\0\0\0C"s, "\uFFFDC"},
        {"UTF-32 cut inside a unit", "utf-32be", "\0\0\0C\0\0"s, "C\uFFFD"},
        {"empty", "iso-8859-1", "", ""},
        {"shorter than a mark", "", "\xFF", "\uFFFD"},
        {"two bytes, no mark", "", "ab", "ab"},
    };
    return table;
}

// cuts are ascending offsets, each no larger than the byte count. Each piece runs from the
// previous cut to this one, and the rest follows the last cut. For five bytes and cuts {2,4} the
// pieces are [0,2), [2,4) and [4,5). A cut at 0 or at the size makes an empty first or last piece,
// so feed has to accept empty input.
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

// No cuts, so each case goes in as a single feed.
TEST(TextStreamDecoder, DecodesByMarkOrDeclaredSetOrUtf8) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_in_pieces(c, {}), c.text);
    }
}

// For a case of three bytes, every_byte is {1,2}, giving three one-byte pieces. The single cuts
// then run 0 to 3 inclusive, so empty pieces at both ends are covered too. An empty case yields no
// cuts for the first check and only cut 0 for the second.
TEST(TextStreamDecoder, TheSameTextHoweverTheBytesAreSplit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> every_byte;
        for (size_t i = 1; i < c.bytes.size(); ++i) every_byte.push_back(i);
        EXPECT_EQ(decode_in_pieces(c, every_byte), c.text) << "one byte a piece";
        for (size_t i = 0; i <= c.bytes.size(); ++i) EXPECT_EQ(decode_in_pieces(c, {i}), c.text) << "cut at " << i;
    }
}

// A feed that looks like UTF-8 for a long while: the byte that says otherwise comes last, in a
// later piece, and the declared set still reads the whole text.
TEST(TextStreamDecoder, ALateByteThatIsNoUtf8HandsTheWholeTextToTheDeclaredSet) {
    // Three parallel strings: the bytes, what they read as under the declared set, and what they
    // read as UTF-8. Each round adds three bytes, so the body is 300000 bytes, or 300001 with the
    // late byte.
    std::string bytes, latin1, utf8;
    for (int i = 0; i < 100000; ++i) {
        bytes += "\xC3\xA8 ";
        latin1 += "Ã¨ ";
        utf8 += "è ";
    }
    // Without the late byte the UTF-8 reading stands. With it, the expected text shows the
    // declared set reading even the pieces fed long before.
    for (const bool late_byte : {false, true}) {
        SCOPED_TRACE(late_byte ? "with a Latin-1 byte at the end" : "UTF-8 throughout");
        TextStreamDecoder decoder("iso-8859-1");
        const std::string body = late_byte ? bytes + "\xF2" : bytes;
        // Seven is no multiple of three, so pieces keep ending inside a sequence. 300000 = 7 ×
        // 42857 + 1, so the last piece holds one byte, or two with the late byte.
        for (size_t at = 0; at < body.size(); at += 7) decoder.feed(std::string_view(body).substr(at, 7));
        EXPECT_EQ(decoder.finish(), late_byte ? latin1 + "ò" : utf8);
    }
}

// reserve(1000) comes before the only feed and must leave every case's output, the empty one
// included, as in the table.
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
