#pragma once
// The native end of the script bridge for the application's seven commands:
//   get_stored_server_url, set_stored_server_url, clear_stored_server_url,
//   get_recent_machine, set_recent_machine    run in the calling window's
//                                             queue, in the order the page
//                                             made them;
//   open_dashboard, open_rd_window            run as detached tasks.
// Each answers when it ends.
//
// Ownership: the bridge borrows the settings store, which must outlive the
// bridge and every task it starts (start-up keeps both for the whole
// process). It keeps no state between calls and holds no lock.
//
// Threads: `dispatch_command` runs on the UI thread and never touches the
// credential store there: the settings commands run on the task runtime's
// workers, and the caller check reads the verdict that `judge_document`
// gave the calling document when it started.

#include <functional>
#include <string>

#include "settings/known_server.hpp"
#include "settings/settings_store.hpp"
#include "shell/application.hpp"
#include "shell/invocation.hpp"

namespace commands {

class CommandBridge {
 public:
  explicit CommandBridge(const settings::SettingsStore& settings);

  // Takes a call whose name is one of the seven (compared byte for byte) and
  // answers it exactly once, returning true; returns false without answering
  // for any other name, which the shell then rejects as not found.
  //
  // Only the application's own pages and pages of the configured server's
  // origin (see trusted_origin.hpp) may call; any other page is answered
  // "Command <name> not allowed by ACL" and no handler runs.
  bool dispatch_command(shell::Application& app, shell::Invocation call) const;

  // The shell's document judge: whether the remote page at `page_url` is one
  // of the configured server's (trusted_origin.hpp), on a worker; `verdict`
  // is called there. The stored server is read once and kept
  // (known_server.hpp): judging pages raises the keyring's unlock prompt at
  // most once, and after a dismissed prompt no page is the server's until a
  // settings command reads or writes the server again.
  void judge_document(shell::Application& app, std::string page_url, std::function<void(bool)> verdict) const;

  // That memo, for what else reads the stored server on its own (links).
  [[nodiscard]] const settings::KnownServerMemo& known_server() const { return known_server_; }

 private:
  const settings::SettingsStore& settings_;
  settings::KnownServerMemo known_server_;
};

}  // namespace commands
