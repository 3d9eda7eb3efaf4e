#pragma once
// Start at logon: the program's entry among the user's start-up programs. One implementation
// per platform (framework/platform/<os>/autostart.cpp), chosen by the build.

#include <filesystem>
#include <string>

#include "framework/result.h"

namespace orvandel {

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;   // registers the executable, replacing an older entry
    virtual Result<void> disable() = 0;  // no entry is not an error
};

// The entry of this platform: an XDG autostart file "<entry_name>.desktop" in
// $XDG_CONFIG_HOME/autostart on Linux, a value named `entry_name` under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run on Windows. The entry starts `executable`
// with no arguments; `display_name` (the entry name when empty) is what start-up lists show.
class SystemAutostart final : public Autostart {
public:
    SystemAutostart(std::string entry_name, std::filesystem::path executable, std::string display_name = {});

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

private:
    std::string entry_name_;
    std::filesystem::path executable_;
    std::string display_name_;
};

// The absolute path of the running executable (empty when it cannot be found).
std::filesystem::path running_executable_path();

}  // namespace orvandel
