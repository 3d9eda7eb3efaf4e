#pragma once
// WORKAROUND (Qt WebEngine 6.4): the engine reads its switches either from the arguments after
// "--webEngineArgs" or, when the user has set QTWEBENGINE_CHROMIUM_FLAGS, from that variable
// alone, dropping the program's own.

#include <string>
#include <string_view>
#include <vector>

#include "framework/scoped_environment.h"

namespace orvandel {

inline constexpr const char* kChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// The user's flags followed by the program's, each of ours left out when the user's flags
// already name that switch (the user's choice stands). Lists of features add up instead: ours
// join the user's list, but for the features that the user turns on or off.
std::string with_engine_arguments(std::string_view user_flags, const std::vector<std::string>& ours);

// Appends the program's switches to QTWEBENGINE_CHROMIUM_FLAGS when the user has set it, until
// the returned value goes: keep it until the engine has started (the first profile exists), so
// that programs launched later see the user's own value.
[[nodiscard]] ScopedEnvironment merge_engine_arguments_into_environment(const std::vector<std::string>& ours);

}  // namespace orvandel
