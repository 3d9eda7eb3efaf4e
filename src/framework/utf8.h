#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvandel {

// Reads bytes as UTF-8, replacing each maximal ill-formed subpart with one U+FFFD (the
// Unicode "substitution of maximal subparts" practice). Well-formed text, a byte-order mark
// included, comes back unchanged.
std::string utf8_sanitize(std::string_view bytes);

// How far bytes are well-formed UTF-8: the first `whole` bytes are complete sequences; `open`
// tells whether the bytes after them are the well-formed beginning of one sequence that the
// bytes end inside (more bytes may complete it) rather than an ill-formed one.
struct Utf8Scan {
    size_t whole = 0;
    bool open = false;
};
Utf8Scan utf8_scan(std::string_view bytes);

}  // namespace orvandel
