#pragma once
// The shell-open plug-in (`shell/shell_open.hpp`): its page API, its
// arguments and its answers are decided here; the one thing a backend does
// is hand a checked address to the desktop's default handler.

#include <functional>
#include <optional>
#include <string>

#include "shell/builder.hpp"

namespace shell {

// Called once the handler has been started (nothing), or with why no
// program could open the address. Main thread.
using OpenDone = std::function<void(std::optional<std::string> failure)>;
// Hands `address` to the desktop's default handler for it, as one argument
// and without a shell; calls `done` when that is known. Main thread.
using DesktopOpen = std::function<void(const std::string& address, OpenDone done)>;

// Implemented by the backend.
void open_with_desktop(const std::string& address, OpenDone done);

// The plug-in ("shell", operation "open") over `open`: the address is
// taken from `{path}` (or `{url}`) and must pass `open_refusal`; every
// refusal and failure is answered as "shell.open: <why>".
[[nodiscard]] Plugin make_shell_open_plugin(DesktopOpen open);

}  // namespace shell
