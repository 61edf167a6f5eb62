#pragma once
// The address check of the shell-open plug-in. Pure functions, safe from any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The scope an address must match, as a whole, to be handed to the desktop's
// default handler. `\w` is [A-Za-z0-9_] and `.` any character but a line
// terminator, as in ECMAScript.
inline constexpr std::string_view OPEN_SCOPE = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Whether the whole of `address` matches OPEN_SCOPE, and nothing else.
[[nodiscard]] bool matches_open_scope(std::string_view address);

// Why `address` may not be opened, or nothing when it may. Beyond the scope:
// no invalid UTF-8, no control character (C0, DEL, C1, NUL) or Unicode line
// separator anywhere, since a handler may split or truncate the address
// there and open what follows as something else; and no `mailto:` that asks
// the mail client to attach a file (an `attach` or `attachment` field).
[[nodiscard]] std::optional<std::string> open_refusal(std::string_view address);

}  // namespace shell
