#pragma once

#include <optional>
#include <span>
#include <string>

namespace orvandel {

// Decompresses one complete brotli stream into a fresh buffer; nothing when it does not decode.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream);

}  // namespace orvandel
