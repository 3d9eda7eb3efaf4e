#include "framework/engine_flags.h"

#include <QByteArray>
#include <QtGlobal>

namespace orvandel {

namespace {

std::string_view switch_name(std::string_view argument) { return argument.substr(0, argument.find('=')); }

bool names_switch(std::string_view flags, std::string_view name) {
    size_t start = 0;
    while (start < flags.size()) {
        const size_t end = std::min(flags.find_first_of(" \t\n", start), flags.size());
        if (end > start && switch_name(flags.substr(start, end - start)) == name) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string with_engine_arguments(std::string_view user_flags, const std::vector<std::string>& ours) {
    std::string merged(user_flags);
    for (const std::string& argument : ours) {
        if (names_switch(user_flags, switch_name(argument))) continue;
        if (!merged.empty() && merged.back() != ' ') merged += ' ';
        merged += argument;
    }
    return merged;
}

ScopedEnvironment merge_engine_arguments_into_environment(const std::vector<std::string>& ours) {
    if (ours.empty() || !qEnvironmentVariableIsSet(kChromiumFlagsVariable)) return {};
    const QByteArray user = qgetenv(kChromiumFlagsVariable);
    const std::string merged = with_engine_arguments(std::string_view(user.constData(), user.size()), ours);
    return ScopedEnvironment(kChromiumFlagsVariable, QByteArray(merged.data(), static_cast<qsizetype>(merged.size())));
}

}  // namespace orvandel
