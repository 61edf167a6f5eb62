#pragma once
// The facts about WebKit's web-process sandbox on this system: its tools,
// one trial run of bubblewrap with the namespaces WebKit asks for, and the
// kernel's user-namespace settings. The core's judge_sandbox decides.

#include <optional>
#include <string>

#include "shell_backend/web_sandbox.hpp"

namespace shell::gtk {

// Blocks for the trial run (a few milliseconds on an idle machine): never
// on the main thread. `off_variable` is SANDBOX_OFF_VARIABLE's value, read
// by the caller.
[[nodiscard]] SandboxFacts probe_sandbox(std::optional<std::string> off_variable);

}  // namespace shell::gtk
