#pragma once
// Opening a link handed to the application (deep_link.hpp): the session
// window it asks for, or a desktop notification saying why not.
//
// Ownership: borrows the settings store, which must outlive every task the
// opener starts (start-up keeps it for the whole process). No state, no lock.
//
// Threads: `open_link` runs on the main thread and returns at once; reading
// the stored server (the keyring), the decision and the window request run
// in a task of the shell's task runtime.

#include <string>

#include "settings/settings_store.hpp"
#include "shell/application.hpp"

namespace links {

class LinkOpener {
 public:
  explicit LinkOpener(const settings::SettingsStore& settings);

  // Accepted (links::decide against the stored server URL): opens or focuses
  // the window as open_rd_window does (windows::open_window: a new window
  // records the URL as the recent machine). Refused, or the window cannot be
  // opened: notifies the user with the refusal's text ("Link not opened: it
  // is not a valid link" for a failed window), shows and focuses the `main`
  // window if it is open, and logs the reason, never the link. The stored
  // server is only read.
  void open_link(shell::Application& app, std::string link) const;

 private:
  const settings::SettingsStore& settings_;
};

}  // namespace links
