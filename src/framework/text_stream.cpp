#include "framework/text_stream.h"

#include <new>
#include <utility>

#include "framework/utf8.h"

namespace orvandel {

namespace {

// Enough bytes to tell every byte-order mark we honour.
constexpr size_t kMarkBytes = 4;
// Bytes read back through the declared set at a time once UTF-8 is ruled out, so that the
// text in between stays small next to the bytes.
constexpr size_t kBackBlock = 64 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<QStringConverter::Encoding> encoding_of_mark(std::string_view head) {
    // UTF-32LE's mark begins with UTF-16LE's: the longer one first.
    if (head.starts_with("\xEF\xBB\xBF")) return QStringConverter::Utf8;
    if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return QStringConverter::Utf32LE;
    if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return QStringConverter::Utf32BE;
    if (head.starts_with("\xFF\xFE")) return QStringConverter::Utf16LE;
    if (head.starts_with("\xFE\xFF")) return QStringConverter::Utf16BE;
    return std::nullopt;
}

size_t unit_of(QStringConverter::Encoding encoding) {
    switch (encoding) {
        case QStringConverter::Utf16:
        case QStringConverter::Utf16LE:
        case QStringConverter::Utf16BE:
            return 2;
        case QStringConverter::Utf32:
        case QStringConverter::Utf32LE:
        case QStringConverter::Utf32BE:
            return 4;
        default:
            return 1;
    }
}

// Each surrogate without its other half becomes U+FFFD; Qt would write it out as "?".
void mend_lone_surrogates(QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
}

}  // namespace

TextStreamDecoder::TextStreamDecoder(std::string_view charset) : charset_(charset) {}

void TextStreamDecoder::reserve(size_t bytes) {
    // Room for what the bytes are known to be; a failure only means the text grows as it comes.
    try {
        if (mode_ == Mode::undecided)
            reserve_ = bytes;
        else if (mode_ == Mode::utf8)
            utf8_.reserve(bytes);
        else
            text_.reserve(bytes);
    } catch (const std::bad_alloc&) {
    }
}

void TextStreamDecoder::start(std::string_view head) {
    std::optional<QStringConverter::Encoding> encoding = encoding_of_mark(head);
    const bool marked = encoding.has_value();
    if (!encoding && !charset_.empty()) encoding = QStringConverter::encodingForName(lower(charset_).c_str());
    // UTF-16 and UTF-32 without a mark are big-endian (RFC 2781, and Unicode's own rule for
    // UTF-32), not this machine's order.
    if (encoding == QStringConverter::Utf16) encoding = QStringConverter::Utf16BE;
    if (encoding == QStringConverter::Utf32) encoding = QStringConverter::Utf32BE;

    // A mark stays in the text, as it does in UTF-8.
    const auto flags = QStringConverter::Flag::ConvertInitialBom;
    if (encoding) {
        unit_ = unit_of(*encoding);
        // UTF-8 is ours: each maximal ill-formed subpart becomes one U+FFFD.
        if (*encoding != QStringConverter::Utf8) declared_.emplace(*encoding, flags);
    } else if (!charset_.empty()) {
        // Sets beyond Qt's own, by their registered names.
        QStringDecoder named(lower(charset_).c_str(), flags);
        if (named.isValid()) declared_.emplace(std::move(named));
    }
    if (!declared_)
        mode_ = Mode::utf8;
    else if (marked || unit_ > 1)
        mode_ = Mode::declared;
    else
        mode_ = Mode::utf8_or_declared;
    reserve(std::exchange(reserve_, 0));
    decode(head);
}

void TextStreamDecoder::decode(std::string_view bytes) {
    switch (mode_) {
        case Mode::utf8:
            utf8_.feed(bytes);
            return;
        case Mode::utf8_or_declared:
            text_.append(bytes);
            check_utf8();
            return;
        case Mode::declared:
            decode_declared(bytes);
            return;
        case Mode::undecided:
            return;
    }
}

// Only the bytes not yet checked are looked at: a sequence left open by one piece is taken up
// again with the next, so each byte is scanned about once.
void TextStreamDecoder::check_utf8() {
    const Utf8Scan scan = utf8_scan(std::string_view(text_).substr(checked_));
    checked_ += scan.whole;
    if (checked_ != text_.size() && !scan.open) hand_to_declared();
}

// The bytes so far were UTF-8 up to here, so they are still all in `text_`, as they came; the
// declared set reads them again from the first.
void TextStreamDecoder::hand_to_declared() {
    mode_ = Mode::declared;
    std::string bytes = std::move(text_);
    text_.clear();
    checked_ = 0;
    try {
        text_.reserve(bytes.size());
    } catch (const std::bad_alloc&) {
    }
    for (size_t at = 0; at < bytes.size(); at += kBackBlock)
        decode_declared(std::string_view(bytes).substr(at, kBackBlock));
}

void TextStreamDecoder::decode_declared(std::string_view bytes) {
    if (bytes.empty()) return;
    unit_bytes_ = (unit_bytes_ + bytes.size() % unit_) % unit_;
    QString piece = std::move(held_);
    held_.clear();
    piece += declared_->decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
        held_ = piece.back();
        piece.chop(1);
    }
    mend_lone_surrogates(piece);
    const QByteArray utf8 = piece.toUtf8();
    text_.append(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void TextStreamDecoder::feed(std::string_view bytes) {
    if (mode_ != Mode::undecided) return decode(bytes);
    head_.append(bytes);
    if (head_.size() < kMarkBytes) return;
    std::string head = std::move(head_);
    head_.clear();
    start(head);
}

std::string TextStreamDecoder::finish() {
    if (mode_ == Mode::undecided) {
        std::string head = std::move(head_);
        head_.clear();
        start(head);
    }
    if (mode_ == Mode::utf8) return utf8_.finish();
    // A sequence still open at the end is not UTF-8 after all.
    if (mode_ == Mode::utf8_or_declared && checked_ != text_.size()) hand_to_declared();
    // A surrogate that nothing completed, and the bytes of a unit cut short, are each one more
    // ill-formed sequence.
    if (!held_.isEmpty()) text_.append(kReplacement);
    if (unit_bytes_ != 0) text_.append(kReplacement);
    return std::move(text_);
}

}  // namespace orvandel
