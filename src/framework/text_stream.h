#pragma once

#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>

#include "framework/utf8_stream.h"

namespace orvandel {

// Text in a declared character set, arriving in pieces, turned into UTF-8. In this order:
// a byte-order mark (UTF-8, UTF-16 or UTF-32) decides; bytes that are well-formed UTF-8 are read
// as UTF-8 whatever the declared set (servers often declare a default they were never told
// otherwise); otherwise the declared set reads them; with no set, or one we do not know, they
// are read as UTF-8 exactly as Utf8StreamDecoder reads them. A declared UTF-16 or UTF-32 is
// read as declared even when its bytes happen to be well-formed UTF-8, as ASCII text in them
// is; without a mark both are big-endian. A byte-order mark stays in the text as U+FEFF;
// ill-formed input, a lone surrogate included, becomes U+FFFD. However the bytes are split,
// the text is the same.
class TextStreamDecoder {
public:
    explicit TextStreamDecoder(std::string_view charset = {});
    void reserve(size_t bytes);
    void feed(std::string_view bytes);
    // The whole text; the decoder is spent afterwards.
    std::string finish();

private:
    enum class Mode {
        undecided,         // the first bytes, until they show whether a byte-order mark opens the text
        utf8,              // UTF-8 to the end
        utf8_or_declared,  // UTF-8 so far; the declared set reads it all if a byte says otherwise
        declared,          // the declared set (or the one a mark named) to the end
    };
    void start(std::string_view head);
    void decode(std::string_view bytes);
    void check_utf8();
    void hand_to_declared();
    void decode_declared(std::string_view bytes);

    std::string charset_;
    Mode mode_ = Mode::undecided;
    std::string head_;
    size_t reserve_ = 0;
    Utf8StreamDecoder utf8_;
    std::optional<QStringDecoder> declared_;
    // utf8_or_declared: the bytes as they came, well-formed UTF-8 up to `checked_` (so they are
    // already the text); declared: the text so far.
    std::string text_;
    size_t checked_ = 0;
    size_t unit_ = 1;        // bytes of one code unit of the declared set: 2 in UTF-16, 4 in UTF-32
    size_t unit_bytes_ = 0;  // bytes so far, modulo `unit_`
    QString held_;           // a high surrogate whose pair the next piece may bring
};

}  // namespace orvandel
