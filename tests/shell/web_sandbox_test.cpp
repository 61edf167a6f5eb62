// When WebKit's sandbox cannot start: which facts make a problem, and that
// its words name the cause and the setting or package that fixes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "shell_backend/web_sandbox.hpp"

namespace {

using shell::SandboxFacts;

// The name is handed to judge_sandbox() and looked for again in the text, which shows that the
// message uses the name it is given.
constexpr const char* APP = "Tolvarine Remote Desktop";
// Ends with a newline, as a program's error output does; the quoted part of a message must cope
// with it.
constexpr const char* ENOSPC_SAID =
    "bwrap: Creating new namespace failed: nesting depth or /proc/sys/user/max_*_namespaces exceeded (ENOSPC)\n";

// Facts with a finished trial: its exit status and what bubblewrap wrote. All other facts keep
// their defaults, so each test sets only those that matter to its cause.
SandboxFacts trial(int status, std::string said) {
  SandboxFacts facts;
  facts.trial = SandboxFacts::Trial{status, std::move(said)};
  return facts;
}

TEST(WebSandbox, ASandboxThatStartsOrIsNotOursToTryIsNoProblem) {
  SandboxFacts started = trial(0, "");
  // A limit of zero would explain a failure, but the trial succeeded, and the result of the trial
  // outranks the setting.
  started.max_user_namespaces = 0;  // root needs no user namespace
  SandboxFacts off_is_zero = trial(0, "");
  // The variable is present but "0" does not switch the sandbox off, so this is no problem either.
  off_is_zero.off_variable = "0";
  SandboxFacts not_tried;  // Flatpak: WebKit uses Flatpak's sandbox
  for (const SandboxFacts& facts : {started, off_is_zero, not_tried})
    EXPECT_EQ(shell::judge_sandbox(facts, APP), std::nullopt);
}

TEST(WebSandbox, EachCauseIsNamedWithItsFix) {
  struct Case {
    const char* name;
    SandboxFacts facts;
    std::vector<std::string> says;
  };
  SandboxFacts off;
  // No trial is recorded here: the variable alone is enough to make a problem.
  off.off_variable = "1";
  SandboxFacts no_bwrap;
  // The facts hold paths, but the fix has to name packages: /usr/bin/bwrap leads to "bubblewrap"
  // in the install command.
  no_bwrap.missing_tools = {"/usr/bin/bwrap"};
  SandboxFacts no_tools;
  no_tools.missing_tools = {"/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy"};
  SandboxFacts clone_off = trial(1, "bwrap: setting up uid map: Permission denied\n");
  // Only this setting is at fault. The namespace limit below is well above zero, so the message
  // must not blame it.
  clone_off.unprivileged_userns_clone = 0;
  clone_off.max_user_namespaces = 63000;
  SandboxFacts none_allowed = trial(1, ENOSPC_SAID);
  // The reverse of the case before: the switch is on and the limit is zero, so the limit must be
  // named.
  none_allowed.unprivileged_userns_clone = 1;
  none_allowed.max_user_namespaces = 0;
  SandboxFacts apparmor = trial(1, "bwrap: setting up uid map: Permission denied\n");
  // The trial's words are the same as in the clone_off case, so the cause has to come from this
  // fact and not from the text.
  apparmor.apparmor_restricts_userns = 1;
  SandboxFacts container = trial(1, "bwrap: Creating new namespace failed: Operation not permitted\n");
  // No setting explains the refusal, which leaves the surroundings, such as a container, as the
  // cause to name.
  container.max_user_namespaces = 63000;
  // The complaint is about a mount and not about namespaces, so it falls to the general case,
  // which reports the exit status.
  SandboxFacts chroot = trial(1, "bwrap: Failed to make / slave: Invalid argument\n");
  // Here -1 goes with a program that could not be started at all, so the message speaks of running
  // it and not of an exit status.
  SandboxFacts unrunnable = trial(-1, "Failed to execute child process \"/usr/bin/bwrap\" (Permission denied)");

  const std::vector<Case> cases{
      {"switched off", off,
       {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set", "unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
        "never without it"}},
      {"bwrap missing", no_bwrap, {"/usr/bin/bwrap", "apt-get install bubblewrap"}},
      {"both tools missing", no_tools,
       {"/usr/bin/bwrap and /usr/bin/xdg-dbus-proxy", "apt-get install bubblewrap xdg-dbus-proxy"}},
      {"Debian's switch off", clone_off,
       {"unprivileged user namespaces", "kernel.unprivileged_userns_clone is 0",
        "sysctl -w kernel.unprivileged_userns_clone=1", "/etc/sysctl.d/",
        "bubblewrap said: bwrap: setting up uid map: Permission denied"}},
      {"no namespaces allowed", none_allowed,
       {"unprivileged user namespaces", "user.max_user_namespaces is 0", "sysctl -w user.max_user_namespaces=",
        "bubblewrap said: bwrap: Creating new namespace failed: nesting depth"}},
      {"AppArmor", apparmor,
       {"AppArmor restricts them", "kernel.apparmor_restrict_unprivileged_userns", "/usr/bin/bwrap"}},
      {"container", container,
       {"unprivileged user namespaces", "cannot be made here", "container",
        "bubblewrap said: bwrap: Creating new namespace failed: Operation not permitted"}},
      {"chroot", chroot,
       {"another reason (exit status 1)", "bind-mount", "bubblewrap said: bwrap: Failed to make / slave"}},
      {"bwrap cannot run", unrunnable, {"could not be run", "apt-get install --reinstall bubblewrap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto problem = shell::judge_sandbox(c.facts, APP);
    // Ends the test when no problem is found, since the checks below read through the result.
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->title.empty());
    // A title has to fit on one line; the details and the quoted output belong in the text.
    EXPECT_EQ(problem->title.find('\n'), std::string::npos);
    // Every problem says what the application does not do instead.
    EXPECT_NE(problem->text.find(std::string(APP) + " shows web pages only inside WebKit's sandbox"),
              std::string::npos)
        << problem->text;
    // Each phrase is searched for on its own, so their order and the words between them are free
    // to change.
    for (const std::string& words : c.says) EXPECT_NE(problem->text.find(words), std::string::npos) << problem->text;
  }
}

TEST(WebSandbox, QuotesOnlyTheFirstLinesOfWhatBubblewrapSaid) {
  // The empty line and the one with only spaces are skipped, and the spaces after "one" are
  // trimmed. Three lines are left to quote, and "four" is dropped.
  SandboxFacts facts = trial(1, "\n  \nbwrap: one  \nbwrap: two\nbwrap: three\nbwrap: four\n");
  auto problem = shell::judge_sandbox(facts, APP);
  ASSERT_TRUE(problem.has_value());
  // Comparing the end of the text shows that nothing follows the third line, neither "four" nor a
  // newline.
  EXPECT_TRUE(problem->text.ends_with("bubblewrap said: bwrap: one\nbwrap: two\nbwrap: three")) << problem->text;
}

TEST(WebSandbox, TheTrialAsksForWebKitsNamespacesAndLeavesTheUserNamespaceToBubblewrap) {
  const std::vector<std::string> command = shell::sandbox_trial_command("/bin/true");
  // Keeps the access to the last but one element within bounds; a shorter command ends the test
  // here.
  ASSERT_GE(command.size(), 3U);
  EXPECT_EQ(command.front(), "/usr/bin/bwrap");
  // The "--" ends bubblewrap's own options, so the program after it is never read as one of them.
  EXPECT_EQ(command[command.size() - 2], "--");
  EXPECT_EQ(command.back(), "/bin/true");
  // The flags may stand anywhere in the command. Leaving one out would let the trial succeed on a
  // system where that namespace cannot be made.
  for (const char* flag : {"--unshare-pid", "--unshare-uts", "--unshare-ipc", "--unshare-net"})
    EXPECT_NE(std::find(command.begin(), command.end(), flag), command.end()) << flag;
  // As root, WebKit's sandbox needs no user namespace, and neither may the trial.
  EXPECT_EQ(std::find(command.begin(), command.end(), "--unshare-user"), command.end());
}

}  // namespace
