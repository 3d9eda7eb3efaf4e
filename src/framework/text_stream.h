#pragma once

#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>

#include "framework/utf8_stream.h"

namespace orvandel {

// Text in a declared character set, arriving in pieces, turned into UTF-8. A byte-order mark
// of UTF-8 or UTF-16 at the start decides over the declared set; with neither, or with a set
// we do not know, the bytes are read as UTF-8, exactly as Utf8StreamDecoder reads them. A
// byte-order mark stays in the text as U+FEFF, whatever the set; ill-formed input becomes
// U+FFFD. However the bytes are split, the text is the same.
class TextStreamDecoder {
public:
    explicit TextStreamDecoder(std::string_view charset = {});
    void reserve(size_t bytes);
    void feed(std::string_view bytes);
    // The whole text; the decoder is spent afterwards.
    std::string finish();

private:
    void start(std::string_view head);
    void decode(std::string_view bytes);

    std::string charset_;
    bool started_ = false;
    std::string head_;  // the first bytes, until they show whether a byte-order mark opens the text
    size_t reserve_ = 0;
    Utf8StreamDecoder utf8_;
    // Any other set: its decoder, and the text so far.
    std::optional<QStringDecoder> other_;
    std::string text_;
    bool utf16_ = false;
    bool odd_byte_ = false;  // UTF-16: an odd number of bytes so far
    QString held_;           // a high surrogate whose pair the next piece may bring
};

}  // namespace orvandel
