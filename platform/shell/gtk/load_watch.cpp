// A window's top-level load as it goes: the loading bar over the page, and
// the time-out of a server that takes the connection and then says nothing.

#include <chrono>

#include "load_progress.hpp"
#include "recovery_window.hpp"
#include "shell_backend/bridge_protocol.hpp"

namespace shell::gtk {

void WindowState::load_step(LoadStep step, std::string_view uri) {
  switch (answer.step(step, uri, origin_of(uri) == PageOrigin::Local)) {
    case AnswerWatch::Timer::Keep: return;
    case AnswerWatch::Timer::Disarm: answer_timer.reset(); return;
    case AnswerWatch::Timer::Arm: break;
  }
  answer_timer.reset(g_timeout_source_new(
      static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(NO_ANSWER_TIMEOUT).count())));
  g_source_set_callback(answer_timer.get(), &WindowState::answer_timeout, this, nullptr);
  g_source_attach(answer_timer.get(), nullptr);
}

gboolean WindowState::answer_timeout(gpointer data) {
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

namespace {

WindowState* state_of(gpointer data) { return static_cast<WindowState*>(data); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WindowState* self = state_of(data);
  const gchar* uri = webkit_web_view_get_uri(view);
  const std::string_view address = uri ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->load_step(LoadStep::Started, address);
      show_load_progress(self->progress, webkit_web_view_get_estimated_load_progress(view));
      break;
    case WEBKIT_LOAD_REDIRECTED: self->load_step(LoadStep::Redirected, address); break;
    case WEBKIT_LOAD_COMMITTED: self->load_step(LoadStep::Committed, address); break;
    case WEBKIT_LOAD_FINISHED:
      self->load_step(LoadStep::Finished, address);
      hide_load_progress(self->progress);
      break;
  }
}

// Ahead of the failure and certificate handlers, which take it from here.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  state_of(data)->load_step(LoadStep::Failed, uri ? uri : "");
  hide_load_progress(state_of(data)->progress);
  return FALSE;
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  state_of(data)->load_step(LoadStep::Failed, uri ? uri : "");
  hide_load_progress(state_of(data)->progress);
  return FALSE;
}

void on_load_progress(WebKitWebView* view, GParamSpec*, gpointer data) {
  GtkProgressBar* bar = state_of(data)->progress;
  if (webkit_web_view_is_loading(view) && gtk_widget_get_visible(GTK_WIDGET(bar)))
    show_load_progress(bar, webkit_web_view_get_estimated_load_progress(view));
}

gboolean on_response(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  // The top document's answer has begun to arrive: it is never cut short.
  if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    state_of(data)->load_step(LoadStep::Responded, uri ? uri : "");
  }
  return FALSE;
}

}  // namespace

void watch_loads(WindowState& state) {
  WebKitWebView* view = state.view;
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &state);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_response), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(on_load_progress), &state);
}

}  // namespace shell::gtk
