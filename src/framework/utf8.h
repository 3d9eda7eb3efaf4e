#pragma once

#include <string>
#include <string_view>

namespace orvandel {

// Reads bytes as UTF-8, replacing each maximal ill-formed subpart with one U+FFFD (the
// Unicode "substitution of maximal subparts" practice). Well-formed text, a byte-order mark
// included, comes back unchanged.
std::string utf8_sanitize(std::string_view bytes);

}  // namespace orvandel
