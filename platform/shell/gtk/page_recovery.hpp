#pragma once
// A way forward from every state in which a window cannot show its page: a
// load that failed, a server certificate that cannot be verified, a web
// process that crashed or stopped answering.
//
// The window then shows the application's own page (/problem.html on the
// application's scheme) with the details in its address; its buttons
// navigate to /action with a one-time token issued for that window's
// failure, which is caught here and never loaded. A page of the server
// cannot reach the application's scheme, and without the token nothing is
// acted on, so only that page can make the window trust a certificate.
//
// Threads: main thread only, except the certificate store's calls, which run
// on the task runtime's workers. Ownership: each window's part lives as long
// as its web view; the shared part as long as the last of them and this
// object.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"

namespace shell::gtk {

class PageRecovery {
 public:
  using Spawn = std::function<void(std::function<void()>)>;

  // `store` may be null (nothing is kept across runs); `spawn` starts a task
  // on a worker thread.
  PageRecovery(WebKitWebContext* context, const CertificateExceptions* store, Spawn spawn);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;
  ~PageRecovery();

  // Reads the start-up certificate exceptions on a worker and applies them,
  // and asks `chooser` (if any) on workers where each window of `labels`
  // goes first; windows' first loads wait for all of that, at most
  // START_WAIT, then load the address chosen for them or their own.
  void start(StartAddress chooser, std::vector<std::string> labels);
  // The first loads start a web process, so they wait for this too: the
  // word that WebKit's sandbox can start here (no time limit).
  void sandbox_checked();

  // Puts `view` into `window` below the "not responding" bar, watches its
  // loads and its web process, and loads `uri` (after the start-up
  // exceptions; an empty `uri` loads nothing: the view loads by itself).
  // `label` decides whether the page offers "Change server".
  void attach(GtkWindow* window, WebKitWebView* view, std::string_view label, std::string uri);
  // The window was brought forward for a request from outside: its
  // certificate page's "Trust" waits for the user to come to the window.
  void presented_from_outside(GtkWindow* window);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell::gtk
