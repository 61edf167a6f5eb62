#pragma once
// The bridge's wire format and the routing of a page's call. Platform-free,
// so that the decisions a backend makes are the same on every platform.
//
// The page side hands the native side a command name and its arguments as
// JSON text (for raw bytes, a JSON array of 0..255). The reply goes back as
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
#include "shell/result.hpp"

namespace shell {

// The arguments of a call: the JSON value, or the bytes when `bytes` is set.
// A text that is not JSON (or not a byte array) fails with
// "invalid arguments: <why>", which the call is rejected with; a text longer
// than MAX_ARGUMENTS_BYTES fails with ARGUMENTS_TOO_LARGE unread.
[[nodiscard]] Result<Payload> decode_arguments(std::string_view text, bool bytes);

// A command name as the web process sends it: the page's string as a JSON
// string literal, which keeps every character the page gave (NUL included;
// a C string or a UTF-8 conversion would end at a NUL or a lone surrogate
// and leave a known name behind). Each lone surrogate becomes U+FFFD, so the
// result is valid UTF-8 and still names no command. A text that is not a
// string literal is taken as it is (made valid UTF-8): it names no command
// either.
[[nodiscard]] std::string command_name_from_json(std::string_view literal);

// Whether answering `call` may need its arguments. A remote page that is not
// the server's reaches nothing that reads them, unless the manifest grants
// it the built-in it names: the application's handler takes calls only from
// the application's own pages and the server's (see CommandHandler), and
// refuses the others by their name alone. Such calls are routed with null
// arguments, never decoded.
[[nodiscard]] bool arguments_needed(const PermissionManifest& manifest, const Invocation& call);

// Compares two keys in time that depends only on their lengths.
[[nodiscard]] bool same_key(std::string_view a, std::string_view b) noexcept;

// Whether the page at `url` is one of the application's own pages
// (`qxrd://localhost/...`). Anything that does not parse, and every opaque
// origin, is remote.
inline constexpr std::string_view APP_SCHEME = "qxrd";
inline constexpr std::string_view APP_HOST = "localhost";
[[nodiscard]] PageOrigin origin_of(std::string_view url);

inline constexpr char REPLY_VALUE = 'v';
inline constexpr char REPLY_ERROR = 'e';

// Always valid UTF-8: invalid bytes in a text become U+FFFD.
[[nodiscard]] std::string encode_bridge_reply(const Reply& reply);

// Runs an admitted built-in operation; false when the shell lacks it.
using BuiltinRunner = std::function<bool(std::string_view group, std::string_view operation, Invocation& call)>;

// Built-in names ("<group>.<operation>") pass the permission manifest first
// (else `not_allowed_text`: "Command <name> not allowed by ACL"), then go to
// the plug-in of that name or the built-ins. Every other name goes to the application's handler. A
// call that nothing takes is rejected with "Command <name> not found".
void route_call(Application& app, const PermissionManifest& manifest, std::span<Plugin> plugins,
                const CommandHandler& handler, const BuiltinRunner& builtins, Invocation call);

}  // namespace shell
