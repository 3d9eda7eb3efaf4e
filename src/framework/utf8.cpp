#include "framework/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvandel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bounds of the second byte of a sequence, which rule out overlongs, surrogates and values past
// U+10FFFF; later continuation bytes are always 80..BF.
struct Lead {
    int length;
    unsigned char second_low;
    unsigned char second_high;
};

Lead lead_of(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};  // never a lead byte
}

// How many bytes from `i` form one well-formed sequence led by the byte there; 0 when none
// does, and -1 when the bytes end before the sequence does without breaking it.
int sequence_at(std::string_view bytes, size_t i) {
    const Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
    if (lead.length <= 1) return lead.length;
    for (int taken = 1; taken < lead.length; ++taken) {
        if (i + taken >= bytes.size()) return -1;
        const auto c = static_cast<unsigned char>(bytes[i + taken]);
        const unsigned char low = taken == 1 ? lead.second_low : 0x80;
        const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
        if (c < low || c > high) return 0;
    }
    return lead.length;
}

}  // namespace

Utf8Scan utf8_scan(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        // Runs of ASCII, a word at a time.
        constexpr uint64_t high_bits = 0x8080808080808080ull;
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & high_bits) break;
            i += 8;
        }
        if (i == n) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const int length = sequence_at(bytes, i);
        if (length <= 0) return {i, length < 0};
        i += static_cast<size_t>(length);
    }
    return {n, false};
}

std::string utf8_sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const Lead lead = lead_of(b);
        if (lead.length == 1) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (lead.length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Walk as far as the sequence stays well-formed; a broken or short one is one maximal
        // subpart, replaced once, and the byte that broke it starts afresh.
        size_t j = i + 1;
        int taken = 1;
        while (taken < lead.length && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            const unsigned char low = taken == 1 ? lead.second_low : 0x80;
            const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
            if (c < low || c > high) break;
            ++j;
            ++taken;
        }
        if (taken == lead.length) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(kReplacement);
        }
        i = j;
    }
    return out;
}

}  // namespace orvandel
