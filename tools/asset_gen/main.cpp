// Turns the page build's output folder into the C++ asset table: every file brotli-compressed
// at the best quality, keyed by its absolute path, sorted so that lookup is a binary search.
//
//   orvandel_asset_gen <build folder> <output .cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string compressed;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string escape_key(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: orvandel_asset_gen <build folder> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<Asset> assets;
    try {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string key = "/" + fs::relative(entry.path(), root).generic_string();
            assets.push_back({std::move(key), compress(read_file(entry.path()))});
        }
    } catch (const std::exception& e) {
        std::cerr << "orvandel_asset_gen: " << e.what() << "\n";
        return 1;
    }
    if (assets.empty()) {
        std::cerr << "orvandel_asset_gen: no assets in " << root << "\n";
        return 1;
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

    std::ostringstream out;
    out << "// Generated from the page build; do not edit.\n#include \"framework/assets.h\"\n\n"
           "namespace orvandel {\nnamespace {\n\n";
    for (size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << "\nalignas(16) const unsigned char asset_" << i << "[] = {";
        const std::string& bytes = assets[i].compressed;
        for (size_t j = 0; j < bytes.size(); ++j) {
            if (j % 24 == 0) out << "\n";
            out << static_cast<unsigned>(static_cast<unsigned char>(bytes[j])) << ",";
        }
        out << "\n};\n\n";
    }
    out << "const AssetEntry entries[] = {\n";
    for (size_t i = 0; i < assets.size(); ++i) {
        out << "    {\"" << escape_key(assets[i].key) << "\", {asset_" << i << ", sizeof asset_" << i << "}},\n";
    }
    out << "};\n\nconst AssetTable table{entries};\n\n}  // namespace\n\n"
           "const AssetTable& embedded_assets() { return table; }\n\n}  // namespace orvandel\n";

    const std::string text = out.str();
    if (fs::exists(argv[2]) && read_file(argv[2]) == text) return 0;  // keep the timestamp
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    return file ? 0 : 1;
}
