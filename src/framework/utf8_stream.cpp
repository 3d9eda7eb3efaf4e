#include "framework/utf8_stream.h"

#include <cstdint>
#include <cstring>

#include "framework/utf8.h"

// Where bytes may be cut: decoding starts afresh at every byte that cannot continue a sequence
// (anything but 80..BF), and a sequence is at most 4 bytes long. So a cut before such a byte,
// or 4 or more bytes past the last one, splits no maximal subpart, and decoding the pieces
// apart gives the same text as decoding them together.

namespace orvandel {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Index of the first byte at or after `from` that is not ASCII, or the size.
size_t ascii_end(std::string_view bytes, size_t from) {
    size_t i = from;
    constexpr uint64_t high_bits = 0x8080808080808080ull;
    while (i + 8 <= bytes.size()) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & high_bits) break;
        i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

}  // namespace

// `bytes` start and end at cuts. ASCII comes through unchanged, so only the runs of other
// bytes (each between two cuts, an ASCII byte being one) go through utf8_sanitize.
void Utf8StreamDecoder::decode(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t j = ascii_end(bytes, i);
        text_.append(bytes.substr(i, j - i));
        if (j == bytes.size()) break;
        size_t k = j + 1;
        while (k < bytes.size() && static_cast<unsigned char>(bytes[k]) >= 0x80) ++k;
        text_.append(utf8_sanitize(bytes.substr(j, k - j)));
        i = k;
    }
}

void Utf8StreamDecoder::feed(std::string_view bytes) {
    if (!held_.empty()) {
        // held_ starts at a cut with a lead byte; its sequence is settled within 4 bytes.
        size_t used = 0;
        while (used < bytes.size() && held_.size() < 4 && is_continuation(bytes[used])) {
            held_.push_back(bytes[used]);
            ++used;
        }
        if (used == bytes.size() && held_.size() < 4) return;  // still open
        decode(held_);
        held_.clear();
        bytes.remove_prefix(used);
    }
    // Hold back the tail from the last non-continuation byte among the last 3.
    size_t cut = bytes.size();
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        if (!is_continuation(bytes[bytes.size() - back])) {
            cut = bytes.size() - back;
            break;
        }
    }
    decode(bytes.substr(0, cut));
    held_.assign(bytes.substr(cut));
}

std::string Utf8StreamDecoder::finish() {
    decode(held_);
    held_.clear();
    return std::move(text_);
}

}  // namespace orvandel
