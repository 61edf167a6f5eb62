#pragma once
// Argument helpers that every built-in group shares, on the core's side and
// the backends'.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "shell/invocation.hpp"
#include "shell/result.hpp"

namespace shell::builtin {

// The call's arguments as a JSON object; missing or null arguments count as
// {}. Bytes or any other JSON value are an error naming the command.
[[nodiscard]] Result<nlohmann::json> object_args(const Invocation& call);

// A required string member, or an error "<command>: `<key>` must be a string".
[[nodiscard]] Result<std::string> string_arg(const nlohmann::json& args, std::string_view key,
                                             std::string_view command);

// Answers the call with the value or the error text.
void answer(const Invocation& call, Result<nlohmann::json> result);

}  // namespace shell::builtin
