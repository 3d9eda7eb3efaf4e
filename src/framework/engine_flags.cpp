/*
 * Merges the program's engine switches into the user's flags text. tokens_of splits that text on
 * whitespace, and each token keeps the offset of its end. Every feature the user names in either
 * list is recorded. Each of our switches is then dropped, appended at the end, or, for a feature
 * list the user also sets, spliced as extra items into the user's last token of that name.
 * Example: the user's "--enable-features=A" with ours "--enable-features=B,A" gives
 * "--enable-features=A,B".
 */
#include "framework/engine_flags.h"

#include <algorithm>
#include <map>
#include <set>

#include <QByteArray>
#include <QtGlobal>

namespace orvandel {

namespace {

// With no '=', find returns npos and the name is the whole argument.
std::string_view switch_name(std::string_view argument) { return argument.substr(0, argument.find('=')); }

std::string_view switch_value(std::string_view argument) {
    const size_t equals = argument.find('=');
    // "--x" and "--x=" both read as an empty value.
    return equals == std::string_view::npos ? std::string_view() : argument.substr(equals + 1);
}

// The engine reads only the last of each switch, so two lists of features would not add up.
bool is_feature_list(std::string_view name) { return name == "--enable-features" || name == "--disable-features"; }

struct Token {
    std::string_view text;
    size_t end;  // offset just past the token in the user's flags
};

std::vector<Token> tokens_of(std::string_view flags) {
    std::vector<Token> tokens;
    size_t start = 0;
    while (start < flags.size()) {
        // find_first_of returns npos after the last separator, and the min clamps that to the end.
        // A run of separators gives empty spans, which are skipped.
        const size_t end = std::min(flags.find_first_of(" \t\n", start), flags.size());
        if (end > start) tokens.push_back({flags.substr(start, end - start), end});
        start = end + 1;
    }
    return tokens;
}

std::vector<std::string_view> items_of(std::string_view list) {
    std::vector<std::string_view> items;
    size_t start = 0;
    // Empty items are skipped, so "A,,B" gives "A" and "B", and a lone trailing comma adds
    // nothing.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// "Name<Trial" and "Name:param/value" name the feature "Name".
std::string_view feature_name(std::string_view item) { return item.substr(0, item.find_first_of("<:")); }

}  // namespace

std::string with_engine_arguments(std::string_view user_flags, const std::vector<std::string>& ours) {
    const std::vector<Token> user = tokens_of(user_flags);
    // std::less<> lets string_views be looked up directly; the views point into user_flags, which
    // outlives this function.
    std::set<std::string_view, std::less<>> users_features;  // turned on or off by the user: theirs stand
    for (const Token& t : user) {
        if (!is_feature_list(switch_name(t.text))) continue;
        for (std::string_view item : items_of(switch_value(t.text))) users_features.insert(feature_name(item));
    }

    std::map<size_t, std::string> added_to_users;  // offset in the user's flags -> ",A,B"
    std::string appended;
    auto append = [&appended](std::string_view argument) {
        if (!appended.empty()) appended += ' ';
        appended += argument;
    };
    for (const std::string& argument : ours) {
        const std::string_view name = switch_name(argument);
        // Only the user's last token of this name counts, because the engine reads only the last
        // one.
        const auto last_of_users = std::find_if(user.rbegin(), user.rend(),
                                                [name](const Token& t) { return switch_name(t.text) == name; });
        if (!is_feature_list(name)) {
            if (last_of_users == user.rend()) append(argument);
            continue;
        }
        std::string features;
        for (std::string_view item : items_of(switch_value(argument))) {
            // A feature the user turns either on or off is left out of ours, whichever list it
            // appears in.
            if (users_features.count(feature_name(item))) continue;
            if (!features.empty()) features += ',';
            features += item;
        }
        if (features.empty()) continue;
        if (last_of_users == user.rend()) {
            append(std::string(name) + "=" + features);
        } else {
            // Keying by end offset gathers several of our lists aimed at the same token, and keeps
            // the splices in text order.
            std::string& added = added_to_users[last_of_users->end];
            // A bare "--enable-features" gets '='. A comma is added when the user's value or an
            // earlier addition is already there. "--enable-features=" with nothing added yet gets
            // neither.
            if (added.empty() && last_of_users->text.find('=') == std::string_view::npos)
                added += '=';
            else if (!switch_value(last_of_users->text).empty() || !added.empty())
                added += ',';
            added += features;
        }
    }

    std::string merged;
    size_t copied = 0;
    // The map is ordered by ascending offset, so the user's text is copied piece by piece with
    // each addition inserted where its token ends.
    for (const auto& [offset, added] : added_to_users) {
        merged.append(user_flags.substr(copied, offset - copied));
        merged += added;
        copied = offset;
    }
    merged.append(user_flags.substr(copied));
    if (!appended.empty()) {
        // A space is added only when there is user text that does not already end in one.
        if (!merged.empty() && merged.back() != ' ') merged += ' ';
        merged += appended;
    }
    return merged;
}

ScopedEnvironment merge_engine_arguments_into_environment(const std::vector<std::string>& ours) {
    // When there is nothing to add, or the user has not set the variable, the environment is left
    // unchanged.
    if (ours.empty() || !qEnvironmentVariableIsSet(kChromiumFlagsVariable)) return {};
    const QByteArray user = qgetenv(kChromiumFlagsVariable);
    const std::string merged = with_engine_arguments(std::string_view(user.constData(), user.size()), ours);
    return ScopedEnvironment(kChromiumFlagsVariable, QByteArray(merged.data(), static_cast<qsizetype>(merged.size())));
}

}  // namespace orvandel
