#pragma once
// What page recovery keeps per window and across windows, shared by the
// files that each watch one thing about a window: its loads
// (load_watch.cpp), its failure page (failure_pages.cpp), the certificates
// it meets (certificate_trust.cpp) and its web process
// (web_process_watch.cpp). page_recovery.cpp makes them and holds the start
// gate and the network watch. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "page_recovery.hpp"
#include "shell_backend/failure_page.hpp"
#include "shell_backend/failure_wording.hpp"
#include "shell_backend/start_gate.hpp"
#include "unresponsive_bar.hpp"

namespace shell::gtk {

struct WindowState;

struct PageRecovery::Shared {
  WebKitWebContext* context = nullptr;  // the default context, not owned
  const CertificateExceptions* store = nullptr;
  Spawn spawn;
  // The windows' first loads, until the start-up reads are in.
  StartGate<std::weak_ptr<WindowState>> gate;
  std::vector<std::weak_ptr<WindowState>> windows;
  GNetworkMonitor* monitor = nullptr;  // GIO's singleton
  gulong network_handler = 0;
  guint network_timer = 0;

  void allow(const std::string& host, GTlsCertificate* certificate) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  }
  // Loads what the gate let go.
  void load_released();
  void network_settled();
};

// One window's part; lives exactly as long as its web view. Late answers
// (the certificate store, the window's own signals) hold it weakly.
struct WindowState : std::enable_shared_from_this<WindowState> {
  std::shared_ptr<PageRecovery::Shared> shared;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;
  GtkProgressBar* progress = nullptr;
  std::string label;
  guint hang_timer = 0;
  // The top-level load waiting for its first answer, and its time-out.
  AnswerWatch answer;
  GSourcePtr answer_timer;
  // The last address the window showed or tried that is not this page.
  std::string last_address;

  // The failure the window shows, and the token its page acts with.
  FailureTokens tokens;
  std::string failing_uri;
  // The token of the failure page last put on show, and what it says, for
  // the log once it shows.
  std::string failure_token;
  std::string failure_note;
  // The current load has committed that page (not merely put its address
  // up while an earlier load was still ending).
  bool failure_committed = false;
  std::string host;
  GObjectPtr<GTlsCertificate> certificate;
  // Bumped on every failure, so late answers from the store are dropped.
  unsigned generation = 0;
  // A kept exception applied for this certificate already: if the host still
  // fails with it, the page shows instead of trying again forever.
  GObjectPtr<GTlsCertificate> applied_from_store;
  // The certificate presented while the store is asked about it.
  GObjectPtr<GTlsCertificate> pending;

  ~WindowState() {
    if (hang_timer) g_source_remove(hang_timer);
  }

  void load(const std::string& uri) { webkit_web_view_load_uri(view, uri.c_str()); }

  // load_watch.cpp: what the load of the window's top document did; arms or
  // stops the time-out for a server that does not answer.
  void load_step(LoadStep step, std::string_view uri);
  static gboolean answer_timeout(gpointer data);

  // failure_pages.cpp
  void show(Failure what, FailurePage page, const std::string& token);
  [[nodiscard]] bool showing_failure_page(std::string_view uri) const;
  void show_load_failure(const std::string& uri, std::string reason);
  void show_certificate(const std::string& uri, GTlsCertificate* presented, GTlsCertificateFlags errors);
  void show_crash();
  void act(std::string_view what, std::string_view given, Gesture gesture);

  // certificate_trust.cpp: the user trusts the certificate on show.
  void trust();

  // web_process_watch.cpp
  void arm_hang_timer(std::chrono::milliseconds delay);
  static gboolean hang_timeout(gpointer data);
  void bar_choice(BarChoice choice);
};

// Each connects its handlers to the window's view (and window), in the
// order given here.
void watch_loads(WindowState& state);
void watch_failures(const std::shared_ptr<WindowState>& state);
void watch_certificates(WindowState& state);
void watch_web_process(WindowState& state);

}  // namespace shell::gtk
