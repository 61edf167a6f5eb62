#pragma once
// The bridge's wire format and the routing of a page's call. Platform-free,
// so that the decisions a backend makes are the same on every platform.
//
// A page's call arrives as one JSON text {"k": key, "c": name, "a": args}
// or, for raw bytes, {"k", "c", "b": [0..255, ...]}. The reply goes back as
// one text whose first character tells its kind: "v" and the value as JSON,
// or "e" and the error text itself. A text crosses to the page far more
// cheaply than an object does, and a rejection needs no parse at all.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "shell/invocation.hpp"

namespace shell {

struct BridgeCall {
  std::string name;
  Payload args;
};

// The call, or nothing when the text is malformed or does not carry the
// run's invoke key (such calls are dropped without a reply). The key is
// compared in constant time.
[[nodiscard]] std::optional<BridgeCall> decode_bridge_message(std::string_view text, std::string_view invoke_key);

inline constexpr char REPLY_VALUE = 'v';
inline constexpr char REPLY_ERROR = 'e';

// Always valid UTF-8: invalid bytes in a text become U+FFFD.
[[nodiscard]] std::string encode_bridge_reply(const Reply& reply);

// Runs an admitted built-in operation; false when the shell lacks it.
using BuiltinRunner = std::function<bool(std::string_view group, std::string_view operation, Invocation& call)>;

// Built-in names ("<group>.<operation>") pass the permission manifest first
// ("Command <name> not allowed by ACL"), then go to the plug-in of that name
// or the built-ins. Every other name goes to the application's handler. A
// call that nothing takes is rejected with "Command <name> not found".
void route_call(Application& app, const PermissionManifest& manifest, std::span<Plugin> plugins,
                const CommandHandler& handler, const BuiltinRunner& builtins, Invocation call);

}  // namespace shell
