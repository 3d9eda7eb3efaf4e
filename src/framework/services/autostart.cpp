#include "framework/services/autostart.h"

#include <utility>

namespace orvandel {

// The same on every platform; only where the entry lives differs.
SystemAutostart::SystemAutostart(std::string entry_name, std::filesystem::path executable, std::string display_name)
    : entry_name_(std::move(entry_name)),
      executable_(std::move(executable)),
      display_name_(display_name.empty() ? entry_name_ : std::move(display_name)) {}

}  // namespace orvandel
