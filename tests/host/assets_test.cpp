// Serving the embedded assets: lookup, the request algorithm and its fallbacks, content types.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/brotli_decode.h"

namespace orvandel {
namespace {

// Compresses at the highest quality into a buffer sized from the encoder's worst-case bound plus
// 16 spare bytes, then shrinks it to the length the encoder wrote back into size; a failed encode
// is recorded as a non-fatal test failure.
std::vector<unsigned char> compress(const std::string& bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data()));
    out.resize(size);
    return out;
}

const std::string kIndex = "<!DOCTYPE html>\n<html><head><title>Impostazioni</title></head></html>";
// Leading spaces and a lowercase doctype with an uppercase HTML, so this page is recognised as
// HTML by its opening bytes despite both.
const std::string kOverlay = "  <!doctype HTML><html lang=\"it\"></html>";
const std::string kScript = "import{a}from\"./settings-io-BQNGNC-H.js\";a();";
const std::string kSheet = "body{margin:0}";
const std::string kWorker = "self.addEventListener(\"message\",e=>self.postMessage(e.data));";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "rest";
const std::string kAboutHtml = "<p>about</p>";

// Builds an in-memory asset table. streams holds each asset's bytes, entries pairs each key with
// its stream, and table is reassigned from entries once they are sorted.
struct Fixture {
    std::vector<std::vector<unsigned char>> streams;
    std::vector<AssetEntry> entries;
    // Starts from an empty span because the table needs a constructor argument; the constructor
    // replaces it at its end.
    AssetTable table{std::span<const AssetEntry>()};

    Fixture() {
        // Sorted by key, as the generator writes them.
        const std::vector<std::pair<std::string_view, std::string>> assets = {
            {"/about/index.html", kAboutHtml},
            {"/assets/main-CSSYIpeN.js", kScript},
            {"/assets/main-BwLgMwQa.css", kSheet},
            {"/assets/reader-worker-CMlzsrvR.js", kWorker},
            {"/broken.html", ""},
            {"/characters/plane-qvra.png", kPng},
            {"/index.html", kIndex},
            {"/overlay.html", kOverlay},
        };
        streams.reserve(assets.size());
        for (const auto& [key, bytes] : assets) {
            // This key gets a few raw bytes that are not a compressed stream, so decoding it
            // fails; the tests expect such an entry to behave as if it were absent.
            if (key == "/broken.html")
                streams.push_back({0xde, 0xad, 0xbe, 0xef, 0x00});
            else
                streams.push_back(compress(bytes));
        }
        for (size_t i = 0; i < assets.size(); ++i) entries.push_back({assets[i].first, streams[i]});
        // The list above has "/assets/main-CSSYIpeN.js" before "/assets/main-BwLgMwQa.css", yet
        // 'B' sorts before 'C', so this sort is what puts the entries into key order.
        std::sort(entries.begin(), entries.end(),
                  [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
        table = AssetTable(entries);
    }
};

constexpr char kOrigin[] = "orvandel://app";

struct RequestCase {
    const char* name;
    std::string url;
    std::string body;
    std::string type;
};

class ServeRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ServeRequest, AnswersFromTheTable) {
    // Static, so every parameterised case shares one fixture instead of compressing all the assets
    // again.
    static Fixture fixture;
    const AssetProvider provider(fixture.table);
    const RequestCase& c = GetParam();
    const AssetResponse r = serve_asset_request(provider, c.url, kOrigin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_type, c.type);
    // Exactly two headers in this order, the origin header and then the content type, and no
    // Content-Security-Policy header among them.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kOrigin}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Type", c.type}));
    for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Content-Security-Policy");
}

// Every case answers 200. A path with no key falls back step by step: "/about" misses, then
// "/about/index.html" is found. Paths that find nothing, like "/favicon.ico", "/Index.html",
// "/assets/" and the broken entry, end with "/index.html". A foreign origin yields no path. "%2D"
// decodes to a hyphen. Query and fragment are dropped. Doubled slashes fold.
// "/assets/../../overlay.html" resolves to "/overlay.html" and never goes above the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeRequest,
    ::testing::Values(
        RequestCase{"BareOrigin", "orvandel://app", kIndex, "text/html"},
        RequestCase{"Root", "orvandel://app/", kIndex, "text/html"},
        RequestCase{"IndexPage", "orvandel://app/index.html", kIndex, "text/html"},
        RequestCase{"IndexWithoutExtension", "orvandel://app/index", kIndex, "text/html"},
        RequestCase{"IndexWithTrailingSlash", "orvandel://app/index/", kIndex, "text/html"},
        RequestCase{"FolderFallsBackToItsIndex", "orvandel://app/about", kAboutHtml, "text/html"},
        RequestCase{"AssetsFolderTakesTheLastFallback", "orvandel://app/assets/", kIndex, "text/html"},
        RequestCase{"OverlayBySignatureWithLeadingSpace", "orvandel://app/overlay.html", kOverlay, "text/html"},
        RequestCase{"ScriptWithQuery", "orvandel://app/assets/main-CSSYIpeN.js?x=1", kScript, "text/javascript"},
        RequestCase{"ScriptWithFragment", "orvandel://app/assets/main-CSSYIpeN.js#y", kScript, "text/javascript"},
        RequestCase{"ScriptWithEncodedHyphen", "orvandel://app/assets/main%2DCSSYIpeN.js", kScript, "text/javascript"},
        RequestCase{"WorkerScript", "orvandel://app/assets/reader-worker-CMlzsrvR.js", kWorker, "text/javascript"},
        RequestCase{"StyleSheet", "orvandel://app/assets/main-BwLgMwQa.css", kSheet, "text/css"},
        RequestCase{"CapitalIndexIsAnotherKey", "orvandel://app/Index.html", kIndex, "text/html"},
        RequestCase{"Favicon", "orvandel://app/favicon.ico", kIndex, "text/html"},
        RequestCase{"MissingStyleSheetGetsThePage", "orvandel://app/assets/gone-12345678.css", kIndex, "text/html"},
        RequestCase{"SpriteBySignature", "orvandel://app/characters/plane-qvra.png", kPng, "image/png"},
        RequestCase{"BrokenStreamCountsAsMissing", "orvandel://app/broken.html", kIndex, "text/html"},
        RequestCase{"ForeignOriginHasNoPath", "https://example.com/overlay.html", kIndex, "text/html"},
        RequestCase{"RepeatedSeparatorsFold", "orvandel://app//assets//main-BwLgMwQa.css", kSheet, "text/css"},
        RequestCase{"DotSegmentsStayInside", "orvandel://app/assets/../../overlay.html", kOverlay, "text/html"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// find compares keys exactly: a missing leading slash, a different letter case, a shorter
// extension or an empty key all miss. provider.get decompresses, and a stream that fails to decode
// gives nullopt.
TEST(AssetTable, LookupIsExactAndCaseSensitive) {
    Fixture fixture;
    EXPECT_NE(fixture.table.find("/index.html"), nullptr);
    EXPECT_EQ(fixture.table.find("/Index.html"), nullptr);
    EXPECT_EQ(fixture.table.find("index.html"), nullptr);
    EXPECT_EQ(fixture.table.find("/index.htm"), nullptr);
    EXPECT_EQ(fixture.table.find(""), nullptr);
    const AssetProvider provider(fixture.table);
    EXPECT_EQ(provider.get("/assets/main-CSSYIpeN.js"), kScript);
    EXPECT_EQ(provider.get("/broken.html"), std::nullopt);
}

// With nothing to serve, not even the index, the answer is 500 text/plain. The body names the path
// after percent-decoding with the query cut, so "x%20y?z" becomes "x y". The origin header is
// still sent.
TEST(AssetTable, EmptyTableAnswersWithTheNotFoundText) {
    const AssetTable empty{std::span<const AssetEntry>()};
    const AssetResponse r = serve_asset_request(AssetProvider(empty), "orvandel://app/x%20y?z", kOrigin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(r.body, "asset not found: x y");
    EXPECT_EQ(r.headers[0].second, kOrigin);
}

// The lone byte \xE9 is not valid UTF-8, so the page body carries the three-byte replacement
// character in its place.
TEST(AssetTable, PagesAreServedAsUtf8WithReplacement) {
    const std::string page = "<html>caf\xe9</html>";
    const std::vector<unsigned char> stream = compress(page);
    const AssetEntry entries[] = {{"/index.html", stream}};
    const AssetResponse r = serve_asset_request(AssetProvider(AssetTable(entries)), "orvandel://app/", kOrigin);
    EXPECT_EQ(r.body, "<html>caf\xEF\xBF\xBD</html>");
}

struct TypeCase {
    std::string bytes;
    std::string path;
    std::string type;
};

// The opening bytes decide first: whitespace before a tag is skipped and tag names match in any
// case, but "<htmlx>" is no tag. Otherwise only .css and .js map to their own types, and anything
// else, including no extension or a dot only in a folder name as in "a.b/c", gives text/html.
TEST(ContentType, SignatureFirstThenExtension) {
    const std::vector<TypeCase> cases = {
        {"<!DOCTYPE HTML><p>", "x.css", "text/html"},
        {"\n\t<html>", "x.js", "text/html"},
        {"<!-- note -->", "x", "text/html"},
        {"<HEAD>", "x.png", "text/html"},
        {"<htmlx>", "x.js", "text/javascript"},  // not a tag: the extension decides
        {std::string("\x89PNG\r\n\x1a\n", 8), "x.js", "image/png"},
        {"GIF89a....", "x", "image/gif"},
        {"\xFF\xD8\xFF\xE0", "x", "image/jpeg"},
        {"body{}", "a/b.css", "text/css"},
        {"export{}", "a/b.js", "text/javascript"},
        {"plain", "a/b.html", "text/html"},
        {"plain", "a/b.txt", "text/html"},
        {"plain", "a/b", "text/html"},
        {"plain", "a.b/c", "text/html"},
    };
    for (const TypeCase& c : cases) {
        EXPECT_EQ(content_type_for(c.bytes, c.path), c.type) << c.path << " / " << c.bytes;
    }
}

// The input must be exactly one complete stream: one byte cut from the end, or one extra byte
// after it, both give nullopt.
TEST(BrotliDecode, RejectsTruncatedAndTrailingBytes) {
    const std::string text(5000, 'a');
    std::vector<unsigned char> stream = compress(text);
    EXPECT_EQ(brotli_decode(stream), text);
    std::vector<unsigned char> truncated(stream.begin(), stream.end() - 1);
    EXPECT_EQ(brotli_decode(truncated), std::nullopt);
    std::vector<unsigned char> trailing = stream;
    trailing.push_back(0);
    EXPECT_EQ(brotli_decode(trailing), std::nullopt);
}

}  // namespace
}  // namespace orvandel
