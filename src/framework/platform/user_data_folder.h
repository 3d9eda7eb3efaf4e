#pragma once
// Where the user's application data lives; one implementation per platform folder.

#include <filesystem>

namespace orvandel {

// $XDG_DATA_HOME (or ~/.local/share) on Linux, the roaming application-data folder on Windows.
std::filesystem::path user_data_folder();

}  // namespace orvandel
