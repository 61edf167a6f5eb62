#pragma once
// Opening a link handed to the application (deep_link.hpp): the session
// window it asks for, or a desktop notification saying why not.
//
// A link is input from outside: the windows it opens or brings forward are
// presented with the request's own activation (shell::OutsideActivation),
// so they take the focus only as the window manager allows; a window open
// under the link's label is only brought forward; new windows are bounded
// (link_budget.hpp).
//
// Ownership: borrows the settings store and the memo of the stored server
// that page judgements use, which must outlive every task the opener starts
// (start-up keeps them for the whole process). Its one state, the budget,
// has its own lock.
//
// Threads: `open_link` runs on the main thread and returns at once; reading
// the stored server (the keyring), the decision and the window request run
// in a task of the shell's task runtime.

#include <functional>
#include <mutex>
#include <string>

#include "links/link_budget.hpp"
#include "settings/known_server.hpp"
#include "settings/settings_store.hpp"
#include "shell/application.hpp"

namespace links {

class LinkOpener {
 public:
  using Now = std::function<LinkClock::time_point()>;

  // `known_server` is the memo the document judge reads the stored server
  // through: links and pages raise the keyring's unlock prompt at most once
  // between them. `now` is the budget's clock.
  LinkOpener(const settings::SettingsStore& settings, const settings::KnownServerMemo& known_server,
             Now now = &LinkClock::now);

  // Accepted (links::decide against the stored server URL as the memo knows
  // it): brings the open window of the label forward, or opens it as
  // open_rd_window does (windows::open_window: a new window records the URL
  // as the recent machine) while the budget allows. Refused, or the window
  // cannot be opened: notifies the user with the refusal's text ("Link not
  // opened: it is not a valid link" for a failed window; TOO_MANY once per
  // burst), shows the `main` window if it is open and brings it forward,
  // and logs the reason, never the link. The stored server is only read.
  // The recent machine is written one link at a time, and not at all once
  // a write failed (the keyring's unlock prompt dismissed): a burst of
  // links raises that prompt once.
  void open_link(shell::Application& app, std::string link, shell::OutsideActivation activation) const;

 private:
  const settings::SettingsStore& settings_;
  const settings::KnownServerMemo& known_server_;
  // Writes `url` as the recent machine, unless a write has failed.
  void record_recent(const std::string& url) const;

  Now now_;
  mutable LinkBudget budget_;
  mutable std::mutex recent_lock_;
  mutable bool recent_refused_ = false;
};

}  // namespace links
