#pragma once
// Decoding a command's string arguments from the call's payload, with the
// error texts pages see. Pure functions, any thread.

#include <string>
#include <string_view>

#include "shell/invocation.hpp"
#include "shell/result.hpp"

namespace commands {

// The text of the string under `key` in the payload's JSON object, unchanged.
// Failures, <name> being `command`:
//   absent (or the payload is not an object):
//     "invalid args `<key>` for command `<name>`: command <name> missing required key <key>"
//   another JSON type:
//     "invalid args `<key>` for command `<name>`: invalid type: <found>, expected a string"
//   raw bytes instead of JSON:
//     "invalid args `<key>` for command `<name>`: command <name> expected a value for key
//      <key> but the IPC call used a bytes payload"
[[nodiscard]] shell::Result<std::string> string_argument(const shell::Payload& args,
                                                         std::string_view command,
                                                         std::string_view key);

// How an unexpected JSON value is named in "invalid type: <found>": "null",
// "boolean `true`", "integer `-5`", "floating point `1.5`" (shortest
// round-trip digits, never an exponent, a whole number keeps ".0"),
// "string \"x\"", "map", "sequence".
[[nodiscard]] std::string describe_json_value(const nlohmann::json& value);

}  // namespace commands
