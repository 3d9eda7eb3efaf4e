#include "framework/text_stream.h"

#include <new>
#include <utility>

namespace orvandel {

namespace {

// Enough bytes to tell every byte-order mark we honour.
constexpr size_t kMarkBytes = 3;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

TextStreamDecoder::TextStreamDecoder(std::string_view charset) : charset_(charset) {}

void TextStreamDecoder::reserve(size_t bytes) {
    // Room for what the bytes are known to be; a failure only means the text grows as it comes.
    try {
        if (!started_)
            reserve_ = bytes;
        else if (other_)
            text_.reserve(bytes);
        else
            utf8_.reserve(bytes);
    } catch (const std::bad_alloc&) {
    }
}

void TextStreamDecoder::start(std::string_view head) {
    started_ = true;
    std::optional<QStringConverter::Encoding> encoding;
    if (head.starts_with("\xEF\xBB\xBF"))
        encoding = QStringConverter::Utf8;
    else if (head.starts_with("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (head.starts_with("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    else if (!charset_.empty())
        encoding = QStringConverter::encodingForName(lower(charset_).c_str());
    // UTF-16 without a mark is big-endian (RFC 2781), not this machine's order.
    if (encoding == QStringConverter::Utf16) encoding = QStringConverter::Utf16BE;

    // A mark stays in the text, as it does in UTF-8.
    const auto flags = QStringConverter::Flag::ConvertInitialBom;
    if (encoding) {
        // UTF-8 is ours: each maximal ill-formed subpart becomes one U+FFFD.
        if (*encoding != QStringConverter::Utf8) other_.emplace(*encoding, flags);
        utf16_ = *encoding == QStringConverter::Utf16LE || *encoding == QStringConverter::Utf16BE;
    } else if (!charset_.empty()) {
        // Sets beyond Qt's own, by their registered names.
        QStringDecoder named(lower(charset_).c_str(), flags);
        if (named.isValid()) other_.emplace(std::move(named));
    }
    reserve(std::exchange(reserve_, 0));
    decode(head);
}

void TextStreamDecoder::decode(std::string_view bytes) {
    if (!other_) {
        utf8_.feed(bytes);
        return;
    }
    if (bytes.empty()) return;
    if (utf16_ && bytes.size() % 2) odd_byte_ = !odd_byte_;
    QString piece = std::move(held_);
    held_.clear();
    piece += other_->decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
        held_ = piece.back();
        piece.chop(1);
    }
    const QByteArray utf8 = piece.toUtf8();
    text_.append(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void TextStreamDecoder::feed(std::string_view bytes) {
    if (started_) return decode(bytes);
    head_.append(bytes);
    if (head_.size() < kMarkBytes) return;
    std::string head = std::move(head_);
    head_.clear();
    start(head);
}

std::string TextStreamDecoder::finish() {
    if (!started_) {
        std::string head = std::move(head_);
        head_.clear();
        start(head);
    }
    if (!other_) return utf8_.finish();
    // A surrogate or a byte that nothing completed is one more ill-formed sequence.
    if (!held_.isEmpty() || odd_byte_) text_.append("\xEF\xBF\xBD");
    return std::move(text_);
}

}  // namespace orvandel
