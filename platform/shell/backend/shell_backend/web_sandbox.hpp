#pragma once
// Web pages run only inside the engine's sandbox (bubblewrap, in user
// namespaces of their own). Where that sandbox cannot start, the engine
// would end the whole process at its first page, or a page would never
// come up; instead the application says why and how to fix it, and ends.
// It never runs pages without the sandbox.
//
// The backend gathers the facts (the engine's switch, its tools, one trial
// run of bubblewrap, the kernel's user-namespace settings) off the main
// thread; this decides and puts it into words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The environment variable with which WebKit runs pages unsandboxed.
inline constexpr std::string_view SANDBOX_OFF_VARIABLE = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
// The programs WebKit's sandbox runs, at the paths WebKit was built with.
inline constexpr std::string_view BUBBLEWRAP_PATH = "/usr/bin/bwrap";
inline constexpr std::string_view DBUS_PROXY_PATH = "/usr/bin/xdg-dbus-proxy";
// The process's exit status once the problem has been shown.
inline constexpr int SANDBOX_EXIT_STATUS = 1;

struct SandboxFacts {
  // SANDBOX_OFF_VARIABLE's value, when set.
  std::optional<std::string> off_variable;
  // Those of BUBBLEWRAP_PATH and DBUS_PROXY_PATH that are missing.
  std::vector<std::string> missing_tools;
  // A trial run of bubblewrap with the namespaces the engine asks for.
  struct Trial {
    int exit_status = 0;  // of bubblewrap; -1 when it could not be started
    std::string error_output;
  };
  std::optional<Trial> trial;
  // The kernel's settings, where this kernel has them.
  std::optional<long> unprivileged_userns_clone;  // kernel.unprivileged_userns_clone
  std::optional<long> max_user_namespaces;        // user.max_user_namespaces
  std::optional<long> apparmor_restricts_userns;  // kernel.apparmor_restrict_unprivileged_userns
};

struct SandboxProblem {
  std::string title;  // one line: what does not work
  std::string text;   // the cause and how to fix it, a few lines
};

// Nothing when the sandbox can start. `app_name` is the name windows show.
[[nodiscard]] std::optional<SandboxProblem> judge_sandbox(const SandboxFacts& facts, std::string_view app_name);

// The argument list of the trial run that ends in `program` (an absolute
// path, run inside the sandbox).
[[nodiscard]] std::vector<std::string> sandbox_trial_command(std::string_view program);

}  // namespace shell
