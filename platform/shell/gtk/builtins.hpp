#pragma once
// The shell's built-in command groups as pages reach them
// ("window.title", "path.join", ...), after the permission check.

#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace shell::gtk {

class GtkShellApp;

// Script added to the bridge's global object (inside its closure, where
// `api` and `invoke` are in scope).
[[nodiscard]] std::string builtin_script();

// Runs an admitted built-in command; false when the shell does not
// implement that operation (the caller answers "Command <name> not found").
bool run_builtin(GtkShellApp& app, std::string_view group, std::string_view operation, Invocation& call);

}  // namespace shell::gtk
