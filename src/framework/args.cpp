/*
 * Produces the argument decoding of host commands and its error texts. describe_value names a JSON
 * value, quoting and escaping strings and printing floats with the shortest digits that read back
 * exactly, and the three message builders compose the fixed error shapes. read_present finds a
 * key, and read_string and read_bool add a strict type check; each failure carries the complete
 * invalid-args text, so a command can reply with it unchanged.
 */
#include "framework/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvandel::args {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The C1 controls U+0080 to U+009F (UTF-8 C2 80 to C2 9F) are escaped as the C0 ones.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u{%x}", next);
                out += buf;
                ++i;
                continue;
            }
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// Shortest digits that read back to the same double, in plain notation (no exponent). A whole
// number keeps a decimal point ("2.0"), so that a float never reads as an integer.
std::string shortest(double value) {
    // DBL_MAX in fixed notation has 309 digits, so 400 bytes hold any finite double; fixed format
    // without a precision gives the shortest round-trip digits, so 1e-7 prints as "0.0000001".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::to_string(value);
    std::string text(buf, end);
    // 2.0 first prints as "2" and becomes "2.0"; infinity and NaN get no ".0".
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            // Unsigned values get their own case, so numbers above INT64_MAX print correctly.
            return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + shortest(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string " + quoted(value.get<std::string>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unknown";
}

std::string invalid_type(const nlohmann::json& value, std::string_view what) {
    return "invalid type: " + describe_value(value) + ", expected " + std::string(what);
}

std::string missing_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(message);
}

Result<const nlohmann::json*> read_present(const nlohmann::json& arguments, std::string_view command,
                                           std::string_view key) {
    // A non-object argument value, such as an array or null, reports a missing key just like an
    // absent key: read_string({}, "open", "path") gives "invalid args `path` for command `open`:
    // command open missing required key path".
    if (arguments.is_object()) {
        auto it = arguments.find(key);
        // The pointer refers into arguments and stays valid only while that value lives unchanged.
        if (it != arguments.end()) return &*it;
    }
    return make_error(invalid_args(command, key, missing_key(command, key)));
}

Result<std::string> read_string(const nlohmann::json& arguments, std::string_view command, std::string_view key) {
    auto present = read_present(arguments, command, key);
    if (!present) return make_error(present.error());
    const nlohmann::json& value = *present.value();
    // {"path": 3} gives "invalid args `path` for command `open`: invalid type: integer `3`,
    // expected a string".
    if (!value.is_string()) return make_error(invalid_args(command, key, invalid_type(value, "a string")));
    return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& arguments, std::string_view command, std::string_view key) {
    auto present = read_present(arguments, command, key);
    if (!present) return make_error(present.error());
    const nlohmann::json& value = *present.value();
    // Only a JSON boolean passes; 0, 1 or "true" are rejected.
    if (!value.is_boolean()) return make_error(invalid_args(command, key, invalid_type(value, "a boolean")));
    return value.get<bool>();
}

}  // namespace orvandel::args
