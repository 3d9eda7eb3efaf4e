// Start at logon on Windows: a value in the user's Run key,
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, holding the quoted executable path.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "framework/services/autostart.h"

namespace orvandel {

namespace fs = std::filesystem;

namespace {

// Opened under HKEY_CURRENT_USER, so the entry concerns only the current user.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widened(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call, without a buffer, returns the number of wide characters needed; the second
    // fills a string of exactly that size. An empty text returns early without calling the
    // converter.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

// Owns one handle to the Run key for its lifetime and closes it on destruction; copying is deleted
// so the handle is closed only once. With create the key is made when absent. Without it, a
// missing key leaves get() null and status() ERROR_FILE_NOT_FOUND, which callers treat as no
// entry.
class RunKey {
public:
    explicit RunKey(REGSAM access, bool create) {
        const LONG status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key_,
                                                     nullptr)
                                   : RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key_);
        status_ = status;
        if (status != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RunKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    HKEY get() const { return key_; }
    LONG status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

}  // namespace

Result<bool> SystemAutostart::is_enabled() {
    RunKey key(KEY_QUERY_VALUE, false);
    // A missing Run key means no entry, not an error.
    if (key.status() == ERROR_FILE_NOT_FOUND) return false;
    if (key.get() == nullptr) return make_error("start-at-logon entry could not be read");
    // Only whether the value exists matters, so neither its type nor its data is read.
    const LONG status = RegQueryValueExW(key.get(), widened(entry_name_).c_str(), nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) return make_error("start-at-logon entry could not be read");
    return true;
}

Result<void> SystemAutostart::enable() {
    if (executable_.empty() || !executable_.is_absolute()) return make_error("program path unknown");
    RunKey key(KEY_SET_VALUE, true);
    if (key.get() == nullptr) return make_error("start-at-logon entry could not be written");
    // Quoted, so that a path with spaces starts the right program.
    const std::wstring command = L"\"" + executable_.wstring() + L"\"";
    // Size in bytes including the terminating zero: a 10-character command takes 11 wide
    // characters, 22 bytes.
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    const LONG status = RegSetValueExW(key.get(), widened(entry_name_).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    if (status != ERROR_SUCCESS) return make_error("start-at-logon entry could not be written");
    return {};
}

Result<void> SystemAutostart::disable() {
    RunKey key(KEY_SET_VALUE, false);
    // With the key absent there is nothing to remove, and a missing value is likewise not an
    // error.
    if (key.status() == ERROR_FILE_NOT_FOUND) return {};
    if (key.get() == nullptr) return make_error("start-at-logon entry could not be removed");
    const LONG status = RegDeleteValueW(key.get(), widened(entry_name_).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return make_error("start-at-logon entry could not be removed");
    return {};
}

// Starts with MAX_PATH wide characters. GetModuleFileNameW returns the full buffer size when it
// truncates, so a length equal to the size doubles the buffer (260, 520, 1040) until the path
// fits; zero means failure and yields an empty path.
fs::path running_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
    }
}

}  // namespace orvandel
