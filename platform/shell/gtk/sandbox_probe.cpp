// Messages of this file: G_MESSAGES_DEBUG=qx-shell (or all).
#define G_LOG_DOMAIN "qx-shell"

#include "sandbox_probe.hpp"

#include <glib.h>
#include <sys/wait.h>

#include <charconv>
#include <vector>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// The whole file has to be one number, apart from newlines and spaces at its end: "1\n" gives 1,
// while "1 2", an empty file and an unreadable one give nullopt.
std::optional<long> read_setting(const char* path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) return std::nullopt;
  GCharPtr owned(text);
  std::string_view value(owned.get());
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  long number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at the first character that does not fit and still reports success, so the
  // end position is checked too.
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return number;
}

}  // namespace

// Gathers facts in order of cost and returns at the first that settles the matter, so the process
// is started only when both tools are there; facts not reached keep their defaults.
SandboxFacts probe_sandbox(std::optional<std::string> off_variable) {
  SandboxFacts facts;
  facts.off_variable = std::move(off_variable);
  if (facts.off_variable) return facts;
  // Inside Flatpak, WebKit sandboxes its processes through Flatpak instead.
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return facts;
  for (std::string_view tool : {BUBBLEWRAP_PATH, DBUS_PROXY_PATH}) {
    if (!g_file_test(std::string(tool).c_str(), G_FILE_TEST_IS_EXECUTABLE)) facts.missing_tools.emplace_back(tool);
  }
  if (!facts.missing_tools.empty()) return facts;

  // Not every kernel has each of these files. An absent one gives nullopt, which stays distinct
  // from a 0 that was read.
  facts.unprivileged_userns_clone = read_setting("/proc/sys/kernel/unprivileged_userns_clone");
  facts.max_user_namespaces = read_setting("/proc/sys/user/max_user_namespaces");
  facts.apparmor_restricts_userns = read_setting("/proc/sys/kernel/apparmor_restrict_unprivileged_userns");

  std::vector<std::string> command = sandbox_trial_command("/bin/true");
  std::vector<gchar*> argv;
  // argv borrows the strings' own buffers, so command must stay alive and unchanged until the
  // spawn has returned.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const gint64 began = g_get_monotonic_time();
  gchar* error_output = nullptr;
  gint wait_status = 0;
  GErrorPtr error;
  SandboxFacts::Trial trial;
  // FALSE means that the program could not be run at all; a run that ends with a failing status
  // still returns TRUE and is told by wait_status.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                    &error_output, &wait_status, GErrorOut(error))) {
    // No real run gives -1: an exit code is 0 to 255, and a signal counts from 128 up.
    trial.exit_status = -1;
    trial.error_output = error_text(error);
  } else {
    GCharPtr said(error_output);
    // Death by a signal is folded into the same number as shells do it: signal 9 becomes 137.
    trial.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    trial.error_output = said ? said.get() : "";
  }
  g_debug("sandbox: trial run of bubblewrap exited %d after %.1f ms", trial.exit_status,
          static_cast<double>(g_get_monotonic_time() - began) / 1000.0);
  facts.trial = std::move(trial);
  return facts;
}

}  // namespace shell::gtk
