#define G_LOG_DOMAIN "qx-shell"
#include "page_recovery.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "load_progress.hpp"
#include "shell_backend/random_hex.hpp"
#include "shell_backend/bridge_protocol.hpp"
#include "main_thread.hpp"
#include "shell_backend/failure_page.hpp"
#include "shell_backend/failure_wording.hpp"
#include "shell_backend/start_gate.hpp"
#include "unresponsive_bar.hpp"

namespace shell::gtk {
namespace {

// How long the web process may stay silent before the bar shows, and after
// "Wait" before it shows again.
constexpr unsigned HANG_DELAY_MS = 2000;
constexpr unsigned HANG_AGAIN_MS = 10000;
// Network changes come in bursts; retry once they settle.
constexpr unsigned NETWORK_SETTLE_MS = 1000;

const char* const STATE_KEY = "qx-page-recovery";

// 128 bits from the kernel, as hex; empty if the kernel gives none.
std::string make_token() { return random_hex(16).value_or(std::string()); }

// The kind of a load's error, for the errors a user meets when a server is
// out of reach; anything else is told in WebKit's own words.
LoadError load_error_kind(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR)
    return error->code == G_RESOLVER_ERROR_NOT_FOUND ? LoadError::HostNotFound : LoadError::LookupFailed;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadError::Refused;
      case G_IO_ERROR_TIMED_OUT: return LoadError::TimedOut;
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadError::HostUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadError::NetworkDown;
      case G_IO_ERROR_CONNECTION_CLOSED: return LoadError::Closed;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED: return LoadError::Proxy;
      default: break;
    }
  }
  return LoadError::Other;
}

std::string describe_load_error(const GError* error) {
  return load_error_text(load_error_kind(error), error->message ? error->message : "");
}

CertificateProblems certificate_problems(GTlsCertificateFlags errors) {
  namespace p = certificate_problem;
  static constexpr std::pair<GTlsCertificateFlags, CertificateProblems> FLAGS[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, p::UNKNOWN_ISSUER}, {G_TLS_CERTIFICATE_BAD_IDENTITY, p::BAD_IDENTITY},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, p::NOT_ACTIVATED}, {G_TLS_CERTIFICATE_EXPIRED, p::EXPIRED},
      {G_TLS_CERTIFICATE_REVOKED, p::REVOKED},          {G_TLS_CERTIFICATE_INSECURE, p::INSECURE},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, p::OTHER},
  };
  CertificateProblems out = 0;
  for (const auto& [flag, problem] : FLAGS) {
    if (errors & flag) out |= problem;
  }
  return out;
}

std::optional<std::int64_t> unix_time(GDateTime* time) {
  if (!time) return std::nullopt;
  return g_date_time_to_unix(time);
}

std::string property_text(GTlsCertificate* certificate, const char* name) {
  gchar* value = nullptr;
  g_object_get(certificate, name, &value, nullptr);
  GCharPtr owned(value);
  return owned ? std::string(owned.get()) : std::string();
}

std::optional<std::string> sha256_hex(GTlsCertificate* certificate) {
  GByteArray* der_out = nullptr;
  g_object_get(certificate, "certificate", &der_out, nullptr);
  const GUniquePtr<GByteArray> der(der_out);
  if (!der) return std::nullopt;
  GCharPtr hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len));
  return std::string(hex ? hex.get() : "");
}

CertificateFacts certificate_facts(GTlsCertificate* presented, GTlsCertificateFlags errors) {
  GDateTime* from_out = nullptr;
  GDateTime* until_out = nullptr;
  g_object_get(presented, "not-valid-before", &from_out, "not-valid-after", &until_out, nullptr);
  const GUniquePtr<GDateTime> from(from_out);
  const GUniquePtr<GDateTime> until(until_out);
  return CertificateFacts{.problems = certificate_problems(errors),
                          .subject = property_text(presented, "subject-name"),
                          .issuer = property_text(presented, "issuer-name"),
                          .valid_from = unix_time(from.get()),
                          .valid_until = unix_time(until.get()),
                          .sha256_hex = sha256_hex(presented)};
}

GObjectPtr<GTlsCertificate> certificate_from_pem(const std::string& pem) {
  GErrorPtr error;
  return GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, GErrorOut(error)));
}

}  // namespace

// ---- shared by every window --------------------------------------------------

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

// ---- one window ------------------------------------------------------------------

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

  // Puts `page` on show for the failure `what`, with the token its buttons
  // act with.
  void show(Failure what, FailurePage page, const std::string& token) {
    tokens.issue(what, token);
    failure_note = std::move(page.note);
    failure_token = token;
    load(page.address);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  // Whether `uri` is the failure page last put on show.
  [[nodiscard]] bool showing_failure_page(std::string_view uri) const {
    return shows_failure_token(uri, failure_token);
  }

  void show_load_failure(const std::string& uri, const GError* error) {
    show_load_failure(uri, describe_load_error(error));
  }

  void show_load_failure(const std::string& uri, std::string reason) {
    ++generation;
    failing_uri = uri;
    const std::string token = make_token();
    show(Failure::Load, load_failure_page(label, failing_uri, reason, token), token);
  }

  // What the load of the window's top document did; arms or stops the
  // time-out for a server that does not answer.
  void load_step(LoadStep step, std::string_view uri) {
    switch (answer.step(step, uri, origin_of(uri) == PageOrigin::Local)) {
      case AnswerWatch::Timer::Keep: return;
      case AnswerWatch::Timer::Disarm: answer_timer.reset(); return;
      case AnswerWatch::Timer::Arm: break;
    }
    answer_timer.reset(g_timeout_source_new(static_cast<guint>(
        std::chrono::duration_cast<std::chrono::milliseconds>(NO_ANSWER_TIMEOUT).count())));
    g_source_set_callback(answer_timer.get(), &WindowState::answer_timeout, this, nullptr);
    g_source_attach(answer_timer.get(), nullptr);
  }

  static gboolean answer_timeout(gpointer data) {
    auto* self = static_cast<WindowState*>(data);
    // Let go of this source first (GLib holds it until we return): what
    // follows may arm the timer anew.
    GSourcePtr done = std::move(self->answer_timer);
    if (auto given_up = self->answer.expired()) {
      webkit_web_view_stop_loading(self->view);
      self->show_load_failure(*given_up, not_answering_text(exception_host(*given_up)));
    }
    return G_SOURCE_REMOVE;
  }

  void show_certificate(const std::string& uri, GTlsCertificate* presented, GTlsCertificateFlags errors) {
    failing_uri = uri;
    host = exception_host(uri);
    certificate = GObjectPtr<GTlsCertificate>::retain(presented);
    const std::string token = make_token();
    show(Failure::Certificate, certificate_failure_page(label, failing_uri, certificate_facts(presented, errors), token),
         token);
  }

  void show_crash() {
    ++generation;
    failing_uri = last_address;
    const std::string token = make_token();
    show(Failure::Crash, crash_page(label, failing_uri, token), token);
  }

  // The one way into the actions: the window's own page, with the token it
  // was given.
  void act(std::string_view what, std::string_view given, Gesture gesture) {
    const gchar* current = webkit_web_view_get_uri(view);
    const bool on_page = current && is_own_page(current, PROBLEM_PATH);
    switch (tokens.redeem(what, given, on_page, gesture, FailureClock::now())) {
      case FailureAction::None: return;
      case FailureAction::Retry:
      case FailureAction::Reload: break;
      case FailureAction::Trust: trust(); break;
    }
    load(failing_uri);
  }

  void trust() {
    if (!certificate || host.empty()) return;
    shared->allow(host, certificate.get());
    const CertificateExceptions* store = shared->store;
    if (!store) return;
    std::string pem = property_text(certificate.get(), "certificate-pem");
    shared->spawn([store, host = host, pem = std::move(pem)] {
      if (auto kept = store->remember(host, pem); !kept)
        g_warning("the trusted certificate for %s was not kept: %s", host.c_str(), kept.error().c_str());
    });
  }

  void arm_hang_timer(unsigned delay_ms) {
    if (hang_timer) g_source_remove(hang_timer);
    hang_timer = g_timeout_add(delay_ms, &WindowState::hang_timeout, this);
  }

  static gboolean hang_timeout(gpointer data) {
    auto* self = static_cast<WindowState*>(data);
    self->hang_timer = 0;
    if (!webkit_web_view_get_is_web_process_responsive(self->view)) {
      gtk_widget_show(self->bar);
      g_debug("window %s: the not-responding bar shows", self->label.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  void bar_choice(BarChoice choice) {
    if (choice == BarChoice::Wait) {
      arm_hang_timer(HANG_AGAIN_MS);
      return;
    }
    if (hang_timer) g_source_remove(std::exchange(hang_timer, 0));
    // The crash page follows from web-process-terminated.
    webkit_web_view_terminate_web_process(view);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
};

namespace {

WindowState* state_of(gpointer data) { return static_cast<WindowState*>(data); }

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  state_of(data)->load_step(LoadStep::Failed, uri ? uri : "");
  hide_load_progress(state_of(data)->progress);
  // Not failures: a load that another one replaced, one that became a
  // download, one a plug-in took over.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return FALSE;
  const std::string failed = uri ? uri : "";
  // The application's own pages do not fail over to themselves.
  if (failed.empty() || origin_of(failed) == PageOrigin::Local) return FALSE;
  state_of(data)->show_load_failure(failed, error);
  return TRUE;
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate* presented, GTlsCertificateFlags errors,
                       gpointer data) {
  WindowState* self = state_of(data);
  const std::string failed = uri ? uri : "";
  self->load_step(LoadStep::Failed, failed);
  hide_load_progress(self->progress);
  const unsigned generation = ++self->generation;
  const std::string host = exception_host(failed);
  const CertificateExceptions* store = self->shared->store;
  const bool tried = self->applied_from_store && g_tls_certificate_is_same(self->applied_from_store.get(), presented);
  if (!store || host.empty() || tried) {
    self->show_certificate(failed, presented, errors);
    return TRUE;
  }
  // A certificate the user trusted in an earlier run, for a host other than
  // the one applied at start-up: look it up before asking again. The
  // certificate stays on the main thread; the worker sees the host only.
  self->pending = GObjectPtr<GTlsCertificate>::retain(presented);
  std::weak_ptr<WindowState> weak = self->weak_from_this();
  self->shared->spawn([store, weak, generation, host, failed, errors] {
    std::optional<std::string> kept = store->find(host);
    post_to_main([weak, generation, host, failed, errors, kept = std::move(kept)] {
      auto state = weak.lock();
      if (!state || state->generation != generation || !state->pending) return;
      auto presented_again = std::exchange(state->pending, {});
      if (kept) {
        auto trusted = certificate_from_pem(*kept);
        if (trusted && g_tls_certificate_is_same(trusted.get(), presented_again.get())) {
          state->applied_from_store = presented_again;
          state->shared->allow(host, presented_again.get());
          state->load(failed);
          return;
        }
      }
      state->show_certificate(failed, presented_again.get(), errors);
    });
  });
  return TRUE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  WindowState* self = state_of(data);
  // A window that is closing takes its web process along.
  if (gtk_widget_in_destruction(GTK_WIDGET(view))) return;
  if (self->hang_timer) g_source_remove(std::exchange(self->hang_timer, 0));
  gtk_widget_hide(self->bar);
  self->show_crash();
}

void on_responsive(GObject*, GParamSpec*, gpointer data) {
  WindowState* self = state_of(data);
  if (webkit_web_view_get_is_web_process_responsive(self->view)) {
    if (self->hang_timer) g_source_remove(std::exchange(self->hang_timer, 0));
    gtk_widget_hide(self->bar);
    return;
  }
  if (!self->hang_timer && !gtk_widget_get_visible(self->bar)) self->arm_hang_timer(HANG_DELAY_MS);
}

void on_uri(GObject*, GParamSpec*, gpointer data) {
  WindowState* self = state_of(data);
  const gchar* uri = webkit_web_view_get_uri(self->view);
  if (!uri || !*uri || is_own_page(uri, PROBLEM_PATH)) return;
  self->last_address = uri;
  // The window has left the failure: its token is void.
  self->tokens.clear();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WindowState* self = state_of(data);
  const gchar* uri = webkit_web_view_get_uri(view);
  const std::string_view address = uri ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->failure_committed = false;
      self->load_step(LoadStep::Started, address);
      show_load_progress(self->progress, webkit_web_view_get_estimated_load_progress(view));
      break;
    case WEBKIT_LOAD_REDIRECTED: self->load_step(LoadStep::Redirected, address); break;
    case WEBKIT_LOAD_COMMITTED:
      self->failure_committed = self->showing_failure_page(address);
      self->load_step(LoadStep::Committed, address);
      break;
    case WEBKIT_LOAD_FINISHED:
      self->load_step(LoadStep::Finished, address);
      hide_load_progress(self->progress);
      // The failure page is on show from here: "Trust" counts its moment.
      if (std::exchange(self->failure_committed, false) && self->showing_failure_page(address)) {
        self->tokens.shown(FailureClock::now());
        std::fprintf(stderr, "qx-shell: window %s cannot show %s: %s\n", self->label.c_str(),
                     self->failing_uri.c_str(), self->failure_note.c_str());
      }
      break;
  }
}

void on_load_progress(WebKitWebView* view, GParamSpec*, gpointer data) {
  GtkProgressBar* bar = state_of(data)->progress;
  if (webkit_web_view_is_loading(view) && gtk_widget_get_visible(GTK_WIDGET(bar)))
    show_load_progress(bar, webkit_web_view_get_estimated_load_progress(view));
}

// A key that is neither for moving between buttons nor for pressing one:
// typing meant for some page.
bool types_text(const GdkEventKey* event) {
  if (event->is_modifier) return false;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return false;
    default: return true;
  }
}

// The window's own signals may outlive the view's state: they hold it
// weakly.
using WeakState = std::weak_ptr<WindowState>;

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (auto state = static_cast<WeakState*>(data)->lock(); state && types_text(event))
    state->tokens.disturbed(FailureClock::now());
  return FALSE;
}

gboolean on_window_focus(GtkWidget*, GdkEventFocus*, gpointer data) {
  if (auto state = static_cast<WeakState*>(data)->lock()) state->tokens.disturbed(FailureClock::now());
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // The top document's answer has begun to arrive: it is never cut short.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      state_of(data)->load_step(LoadStep::Responded, uri ? uri : "");
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!target || !is_own_page(target, ACTION_PATH)) return FALSE;
  // Never loaded, whoever asks.
  webkit_policy_decision_ignore(decision);
  const Gesture gesture = webkit_navigation_action_is_user_gesture(action) ? Gesture::Yes : Gesture::No;
  if (auto asked = failure_request(target)) state_of(data)->act(asked->what, asked->token, gesture);
  return TRUE;
}

}  // namespace

void PageRecovery::Shared::load_released() {
  for (auto& released : gate.take_released()) {
    auto state = released.window.lock();
    if (!state) continue;
    if (released.chosen) state->last_address = released.address;
    state->load(released.address);
  }
}

void PageRecovery::Shared::network_settled() {
  for (const auto& weak : windows) {
    auto state = weak.lock();
    if (state && state->tokens.showing() == Failure::Load) {
      state->tokens.clear();
      state->load(state->failing_uri);
    }
  }
}

// ---- PageRecovery ----------------------------------------------------------------

PageRecovery::PageRecovery(WebKitWebContext* context, const CertificateExceptions* store, Spawn spawn)
    : shared_(std::make_shared<Shared>()) {
  shared_->context = context;
  shared_->store = store;
  shared_->spawn = std::move(spawn);
  shared_->monitor = g_network_monitor_get_default();
  struct Watch {
    std::weak_ptr<Shared> shared;
  };
  shared_->network_handler = g_signal_connect_data(
      shared_->monitor, "network-changed",
      G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
        auto shared = static_cast<Watch*>(data)->shared.lock();
        if (!shared || !available || shared->network_timer) return;
        auto* again = new std::weak_ptr<Shared>(shared);
        shared->network_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, NETWORK_SETTLE_MS,
            [](gpointer weak) -> gboolean {
              if (auto s = static_cast<std::weak_ptr<Shared>*>(weak)->lock()) {
                s->network_timer = 0;
                s->network_settled();
              }
              return G_SOURCE_REMOVE;
            },
            again, [](gpointer weak) { delete static_cast<std::weak_ptr<Shared>*>(weak); });
      }),
      new Watch{shared_}, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
}

PageRecovery::~PageRecovery() {
  if (shared_->network_handler) g_signal_handler_disconnect(shared_->monitor, shared_->network_handler);
  if (shared_->network_timer) g_source_remove(shared_->network_timer);
  shared_->network_timer = 0;
}

void PageRecovery::start(StartAddress chooser, std::vector<std::string> labels) {
  if (!chooser) labels.clear();
  shared_->gate.expect((shared_->store ? 1 : 0) + static_cast<int>(labels.size()));
  if (shared_->gate.reads_are_over()) {
    shared_->load_released();
    return;
  }
  std::weak_ptr<Shared> weak = shared_;
  // Each read posts its answer; the last one lets the windows load.
  if (const CertificateExceptions* store = shared_->store) {
    shared_->spawn([store, weak] {
      auto exceptions = store->at_start();
      post_to_main([weak, exceptions = std::move(exceptions)] {
        auto shared = weak.lock();
        if (!shared) return;
        for (const auto& [host, pem] : exceptions) {
          if (auto certificate = certificate_from_pem(pem)) shared->allow(host, certificate.get());
        }
        shared->gate.exceptions_read();
        shared->load_released();
      });
    });
  }
  auto shared_chooser = std::make_shared<StartAddress>(std::move(chooser));
  for (std::string& label : labels) {
    shared_->spawn([shared_chooser, weak, label = std::move(label)] {
      auto address = (*shared_chooser)(label);
      post_to_main([weak, label, address = std::move(address)] {
        auto shared = weak.lock();
        if (!shared) return;
        shared->gate.address_read(label, std::move(address));
        shared->load_released();
      });
    });
  }
  // A keyring that does not answer must not keep the windows blank.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, START_WAIT_MS,
      [](gpointer data) -> gboolean {
        if (auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock()) {
          shared->gate.reads_over();
          shared->load_released();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Shared>(shared_), [](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
}

void PageRecovery::sandbox_checked() {
  shared_->gate.sandbox_checked();
  shared_->load_released();
}

void PageRecovery::attach(GtkWindow* window, WebKitWebView* view, std::string_view label, std::string uri) {
  auto state = std::make_shared<WindowState>();
  state->shared = shared_;
  state->window = window;
  state->view = view;
  state->label = std::string(label);
  WindowState* raw = state.get();
  state->bar = make_unresponsive_bar([raw](BarChoice choice) { raw->bar_choice(choice); });

  const LoadProgress progress = make_load_progress(GTK_WIDGET(view));
  state->progress = progress.bar;

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), state->bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), progress.overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), raw);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), raw);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_load_progress), raw);
  // Typing and a return to the window restart the certificate page's moment.
  for (auto [signal, handler] : {std::pair{"key-press-event", G_CALLBACK(on_window_key)},
                                  std::pair{"focus-in-event", G_CALLBACK(on_window_focus)}}) {
    g_signal_connect_data(window, signal, handler, new WeakState(state),
                          [](gpointer held, GClosure*) { delete static_cast<WeakState*>(held); }, GConnectFlags{});
  }
  // The state lives exactly as long as the view; late answers hold weak
  // references only.
  g_object_set_data_full(G_OBJECT(view), STATE_KEY, new std::shared_ptr<WindowState>(state),
                         [](gpointer held) { delete static_cast<std::shared_ptr<WindowState>*>(held); });

  std::erase_if(shared_->windows, [](const std::weak_ptr<WindowState>& w) { return w.expired(); });
  shared_->windows.push_back(state);
  state->last_address = uri;
  // A view that WebKit made for a page's window.open loads by itself.
  if (auto now = shared_->gate.first_load(state, state->label, std::move(uri))) state->load(*now);
}

}  // namespace shell::gtk
