/*
 * Turns facts gathered about the system into a titled message saying why WebKit's sandbox cannot
 * be used and what to do, or into nothing when no problem is known. `judge_sandbox` takes the
 * first cause that applies: the variable that turns the sandbox off, then missing tools, then a
 * failed trial run. Only that last case needs bubblewrap's own words and the kernel settings to
 * pick its advice. Nothing here runs a program or reads the system; `sandbox_trial_command` merely
 * builds a command line.
 */
#include "shell_backend/web_sandbox.hpp"

#include <algorithm>
#include <array>

namespace shell {
namespace {

// What bubblewrap says when the kernel or a policy refuses it the
// namespaces it asks for.
bool refused_namespaces(std::string_view said) {
  // The "no space" signs belong here because the kernel answers ENOSPC when a limit on the number
  // of namespaces is reached, not only when a disk is full. The search is case-sensitive.
  static constexpr std::array<std::string_view, 6> signs{
      "namespace", "uid map", "Operation not permitted", "No space left on device", "ENOSPC", "EPERM"};
  return std::ranges::any_of(signs, [said](std::string_view sign) { return said.find(sign) != std::string_view::npos; });
}

// Its first lines, without trailing space, for quoting.
std::string first_lines(std::string_view text, std::size_t max_lines) {
  std::string out;
  std::size_t lines = 0;
  // Blank lines are dropped and do not count towards the limit: "a \n\nb\n" with a limit of 3
  // gives "a\nb".
  while (!text.empty() && lines < max_lines) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
      ++lines;
    }
    // The last line may lack a newline. Without this stop, npos + 1 would wrap to 0 and the same
    // line would be read again.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string package_of(std::string_view tool) {
  if (tool == BUBBLEWRAP_PATH) return "bubblewrap";
  if (tool == DBUS_PROXY_PATH) return "xdg-dbus-proxy";
  // For a path this keeps what follows the last slash. With no slash, npos + 1 wraps to 0 and the
  // whole name is kept.
  return std::string(tool.substr(tool.rfind('/') + 1));
}

std::string never(std::string_view app_name) {
  return std::string(app_name) + " shows web pages only inside WebKit's sandbox (bubblewrap) and never without it.";
}

// Why the namespaces were refused and the setting that allows them.
std::string namespace_cause_and_fix(const SandboxFacts& facts) {
  // An empty optional does not equal 0, so a setting whose value is unknown is not blamed and the
  // next cause is tried.
  if (facts.unprivileged_userns_clone == 0L)
    return "The sandbox needs unprivileged user namespaces, and this kernel turns them off "
           "(kernel.unprivileged_userns_clone is 0). To allow them, run as root:\n"
           "    sysctl -w kernel.unprivileged_userns_clone=1\n"
           "and keep the setting in a file in /etc/sysctl.d/ so that it holds after a restart.";
  if (facts.max_user_namespaces == 0L)
    return "The sandbox needs unprivileged user namespaces, and this system allows none "
           "(user.max_user_namespaces is 0). To allow them, run as root:\n"
           "    sysctl -w user.max_user_namespaces=10000\n"
           "and keep the setting in a file in /etc/sysctl.d/ so that it holds after a restart.";
  if (facts.apparmor_restricts_userns.value_or(0) != 0)
    return "The sandbox needs unprivileged user namespaces, and AppArmor restricts them "
           "(kernel.apparmor_restrict_unprivileged_userns is 1). Allow them for /usr/bin/bwrap with an "
           "AppArmor profile that grants \"userns\", or, as root:\n"
           "    sysctl -w kernel.apparmor_restrict_unprivileged_userns=0";
  // Reached when none of the three settings explains the refusal, hence the general advice.
  return "The sandbox needs unprivileged user namespaces, and they cannot be made here: a container, a chroot "
         "or a security policy forbids them. Allow unprivileged user namespaces on this system (in a container: "
         "start it with user namespaces allowed), or run the application outside it.";
}

}  // namespace

std::optional<SandboxProblem> judge_sandbox(const SandboxFacts& facts, std::string_view app_name) {
  // Only the exact value "0" counts as off; a variable set to an empty string is reported too.
  if (facts.off_variable && *facts.off_variable != "0") {
    return SandboxProblem{
        "Web pages would run without their sandbox",
        std::string(SANDBOX_OFF_VARIABLE) + " is set in the environment, which would make WebKit run web pages "
            "without its sandbox. " + never(app_name) + " Start it without that variable (unset " +
            std::string(SANDBOX_OFF_VARIABLE) + ")."};
  }
  if (!facts.missing_tools.empty()) {
    std::string tools;
    std::string packages;
    for (const std::string& tool : facts.missing_tools) {
      // The tools are joined for a sentence, while each package gets a leading space so that the
      // list can follow "apt-get install" directly.
      tools += (tools.empty() ? "" : " and ") + tool;
      packages += " " + package_of(tool);
    }
    return SandboxProblem{"The web page sandbox cannot start",
                          "WebKit's sandbox runs each web page's process under " + tools +
                              ", which this system does not have. " + never(app_name) +
                              " Install it as root:\n    apt-get install" + packages};
  }
  // Without a trial there is no evidence of a problem, so that case passes just as a successful
  // run does.
  if (!facts.trial || facts.trial->exit_status == 0) return std::nullopt;

  const std::string said = first_lines(facts.trial->error_output, 3);
  std::string text = "WebKit's sandbox for web pages (bubblewrap) cannot start on this system. " + never(app_name);
  text += "\n\n";
  // A negative status marks a trial that never ran; real exit statuses are not negative.
  if (facts.trial->exit_status < 0) {
    text += "bubblewrap (" + std::string(BUBBLEWRAP_PATH) + ") could not be run. Reinstall it as root:\n"
            "    apt-get install --reinstall bubblewrap";
  } else if (refused_namespaces(said) || facts.unprivileged_userns_clone == 0L || facts.max_user_namespaces == 0L) {
    // Either setting being 0 leads here even if bubblewrap's words mention no namespaces. The
    // AppArmor restriction does not by itself; it only shapes the advice once the words point this
    // way.
    text += namespace_cause_and_fix(facts);
  } else {
    text += "bubblewrap failed for another reason (exit status " + std::to_string(facts.trial->exit_status) +
            "); what it said is below. In a chroot, bind-mount the chroot's root onto itself first, so that it "
            "is a mount point.";
  }
  if (!said.empty()) text += "\n\nbubblewrap said: " + said;
  return SandboxProblem{"The web page sandbox cannot start", std::move(text)};
}

std::vector<std::string> sandbox_trial_command(std::string_view program) {
  // The namespaces WebKit asks for its web processes; bubblewrap adds a
  // user namespace by itself when it runs without privileges.
  return {std::string(BUBBLEWRAP_PATH), "--unshare-pid", "--unshare-uts", "--unshare-ipc", "--unshare-net",
          "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--",
          std::string(program)};
}

}  // namespace shell
