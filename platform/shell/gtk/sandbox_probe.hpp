#pragma once
// The facts about WebKit's web-process sandbox on this system: its tools,
// one trial run of bubblewrap with the namespaces WebKit asks for, and the
// kernel's user-namespace settings. The core's judge_sandbox decides.

#include <optional>
#include <string>

#include "shell_backend/web_sandbox.hpp"

namespace shell::gtk {

// What is known without running anything (the switch, the tools, the
// kernel's settings; a few file look-ups), and whether a trial run is to
// follow. `off_variable` is SANDBOX_OFF_VARIABLE's value, read by the caller.
struct SandboxCheck {
  SandboxFacts facts;
  bool trial_due = false;
};
[[nodiscard]] SandboxCheck sandbox_facts_at_hand(std::optional<std::string> off_variable);

// Adds the trial run to `check` where one is due. Blocks for it (a few
// milliseconds on an idle machine): never on the main thread.
[[nodiscard]] SandboxFacts try_sandbox(SandboxCheck check);

}  // namespace shell::gtk
