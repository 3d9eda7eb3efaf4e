#pragma once
// A whole file as bytes; an absent or unreadable file reads as "".

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvandel::testing_support {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace orvandel::testing_support
