// A window's failure page: put on show for a failed load, a certificate
// that cannot be verified or a crashed web process; its buttons, which act
// through the /action address with the window's one-time token; and the
// keys and focus that restart the moment before "Trust" acts.

#include <utility>

#include "engine_errors.hpp"
#include "recovery_window.hpp"
#include "shell_backend/bridge_protocol.hpp"
#include "shell_backend/problem_log.hpp"

namespace shell::gtk {
void WindowState::show(Failure what, FailurePage page, const std::string& token) {
  tokens.issue(what, token);
  failure_note = std::move(page.note);
  failure_token = token;
  load(page.address);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

bool WindowState::showing_failure_page(std::string_view uri) const { return shows_failure_token(uri, failure_token); }

void WindowState::show_load_failure(const std::string& uri, std::string reason) {
  ++generation;
  failing_uri = uri;
  const std::string token = new_failure_token();
  show(Failure::Load, load_failure_page(label, failing_uri, reason, token), token);
}

void WindowState::show_certificate(const std::string& uri, GTlsCertificate* presented, GTlsCertificateFlags errors) {
  failing_uri = uri;
  host = exception_host(uri);
  certificate = GObjectPtr<GTlsCertificate>::retain(presented);
  const std::string token = new_failure_token();
  show(Failure::Certificate, certificate_failure_page(label, failing_uri, certificate_facts(presented, errors), token),
       token);
}

void WindowState::show_crash() {
  ++generation;
  failing_uri = last_address;
  const std::string token = new_failure_token();
  show(Failure::Crash, crash_page(label, failing_uri, token), token);
}

// The one way into the actions: the window's own page, with the token it
// was given.
void WindowState::act(std::string_view what, std::string_view given, Gesture gesture) {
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

namespace {

WindowState* state_of(gpointer data) { return static_cast<WindowState*>(data); }

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  if (is_not_a_failure(error)) return FALSE;
  const std::string failed = uri ? uri : "";
  // The application's own pages do not fail over to themselves.
  if (failed.empty() || origin_of(failed) == PageOrigin::Local) return FALSE;
  state_of(data)->show_load_failure(failed, describe_load_error(error));
  return TRUE;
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
    case WEBKIT_LOAD_STARTED: self->failure_committed = false; break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: self->failure_committed = self->showing_failure_page(address); break;
    case WEBKIT_LOAD_FINISHED:
      // The failure page is on show from here: "Trust" counts its moment.
      if (std::exchange(self->failure_committed, false) && self->showing_failure_page(address)) {
        self->tokens.shown(FailureClock::now());
        log_problem(failure_shown_text(self->label, self->failing_uri, self->failure_note));
      }
      break;
  }
}

gboolean on_action(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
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
  if (auto state = static_cast<WeakState*>(data)->lock()) state->tokens.focus_gained(FailureClock::now());
  return FALSE;
}

gboolean on_view_click(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (auto state = static_cast<WeakState*>(data)->lock(); state && event->type == GDK_BUTTON_PRESS)
    state->tokens.clicked();
  return FALSE;
}

}  // namespace

void watch_failures(const std::shared_ptr<WindowState>& state) {
  WebKitWebView* view = state->view;
  WindowState* raw = state.get();
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_action), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  // Typing and a return to the window restart the certificate page's moment.
  for (auto [signal, handler] : {std::pair{"key-press-event", G_CALLBACK(on_window_key)},
                                  std::pair{"focus-in-event", G_CALLBACK(on_window_focus)}}) {
    g_signal_connect_data(state->window, signal, handler, new WeakState(state),
                          [](gpointer held, GClosure*) { delete static_cast<WeakState*>(held); }, GConnectFlags{});
  }
  // A click is the user in the window (a window a link brought forward).
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_view_click), new WeakState(state),
                        [](gpointer held, GClosure*) { delete static_cast<WeakState*>(held); }, GConnectFlags{});
}

}  // namespace shell::gtk
