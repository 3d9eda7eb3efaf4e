// Start at logon on Linux desktops: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<name>.desktop.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QDir>
#include <QFileDevice>

#include "framework/atomic_file.h"
#include "framework/services/autostart.h"

namespace orvandel {

namespace fs = std::filesystem;

namespace {

fs::path config_home() {
    // Only an absolute XDG_CONFIG_HOME counts; anything else falls back to ~/.config.
    const char* value = std::getenv("XDG_CONFIG_HOME");
    if (value != nullptr && *value != '\0') {
        fs::path folder(value);
        if (folder.is_absolute()) return folder;
    }
    return fs::path(QDir::homePath().toStdString()) / ".config";
}

fs::path entry_file(const std::string& entry_name) { return config_home() / "autostart" / (entry_name + ".desktop"); }

// The escapes of a desktop entry's string values.
std::string escape_string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// One quoted argument of Exec: inside double quotes, '"', '`', '$' and '\' take a backslash;
// '%' is doubled since it would start a field code. The string-value escapes come on top.
std::string exec_value(const fs::path& executable) {
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return escape_string_value(quoted);
}

// A desktop environment's own switch (GNOME's start-up tool, or Hidden) turns an entry off.
bool entry_switched_off(std::istream& in) {
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
    }
    return false;
}

}  // namespace

Result<bool> SystemAutostart::is_enabled() {
    const fs::path file = entry_file(entry_name_);
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (ec) return make_error("start-at-logon entry could not be read");
    if (!exists) return false;
    std::ifstream in(file);
    if (!in) return make_error("start-at-logon entry could not be read");
    return !entry_switched_off(in);
}

Result<void> SystemAutostart::enable() {
    if (executable_.empty() || !executable_.is_absolute()) return make_error("program path unknown");
    const fs::path file = entry_file(entry_name_);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return make_error("start-at-logon folder could not be created");

    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.0\n"
         << "Name=" << escape_string_value(display_name_) << "\n"
         << "Exec=" << exec_value(executable_) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    const std::string content = text.str();

    // An entry cut short would start nothing at logon while the page shows it ticked.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!replace_file_atomically(file, content, "." + file.filename().string() + ".orvandel-save", readable))
        return make_error("start-at-logon entry could not be written");
    return {};
}

Result<void> SystemAutostart::disable() {
    const fs::path file = entry_file(entry_name_);
    std::error_code ec;
    // No entry is nothing to do, also in a folder where nothing could be removed.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};
    fs::remove(file, ec);
    if (ec) return make_error("start-at-logon entry could not be removed");
    return {};
}

fs::path running_executable_path() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return path;
}

}  // namespace orvandel
