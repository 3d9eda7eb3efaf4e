#pragma once
// Decoding of host-command arguments and the exact texts of their failures. Every command
// decodes its named arguments through these before its body runs.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace orvandel::args {

// How a JSON value is named in a type error: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);

// "invalid type: {value}, expected {what}"
std::string invalid_type(const nlohmann::json& value, std::string_view what);

// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

// "invalid args `{key}` for command `{command}`: {message}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);

// The value under `key` of the call's argument object, or the full invalid-args text for an
// absent key (an argument object that is not an object has no keys).
Result<const nlohmann::json*> read_present(const nlohmann::json& arguments, std::string_view command,
                                           std::string_view key);

// A text argument ("a string") and a boolean argument ("a boolean"), with the full texts.
Result<std::string> read_string(const nlohmann::json& arguments, std::string_view command, std::string_view key);
Result<bool> read_bool(const nlohmann::json& arguments, std::string_view command, std::string_view key);

}  // namespace orvandel::args
