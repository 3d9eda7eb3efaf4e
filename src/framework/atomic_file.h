#pragma once
// Replacing a file only once its whole new content is on disk.

#include <filesystem>
#include <string>
#include <string_view>

#include <QFileDevice>

namespace orvandel {

// Writes `content` to a new file "<staging_name>.XXXXXX" beside `target` (six random letters or
// digits), created with `permissions`, checks every write, the flush and the sync, and only then
// renames it over `target`. On any failure the staging file is removed and `target` is left
// byte for byte as it was; returns whether `target` now holds `content`.
bool replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const std::string& staging_name, QFileDevice::Permissions permissions);

}  // namespace orvandel
