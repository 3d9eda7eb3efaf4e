#pragma once

#include <string>
#include <string_view>

namespace orvandel {

// utf8_sanitize for bytes that arrive in pieces: the text after the last piece is exactly
// utf8_sanitize of all the bytes joined, however they were split.
class Utf8StreamDecoder {
public:
    void reserve(size_t bytes) { text_.reserve(bytes); }
    void feed(std::string_view bytes);
    // The whole text; the decoder is spent afterwards.
    std::string finish();

private:
    void decode(std::string_view bytes);

    std::string text_;
    std::string held_;  // up to 3 bytes that open a sequence the next piece may complete
};

}  // namespace orvandel
