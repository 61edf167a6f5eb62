#define G_LOG_DOMAIN "qx-shell"
// A window's web process: the "not responding" bar while it does not
// answer (with "Wait" and "Stop"), and the crash page once it has gone.

#include <chrono>
#include <utility>

#include "recovery_window.hpp"

namespace shell::gtk {

void WindowState::arm_hang_timer(std::chrono::milliseconds delay) {
  if (hang_timer) g_source_remove(hang_timer);
  hang_timer = g_timeout_add(static_cast<guint>(delay.count()), &WindowState::hang_timeout, this);
}

gboolean WindowState::hang_timeout(gpointer data) {
  auto* self = static_cast<WindowState*>(data);
  self->hang_timer = 0;
  if (!webkit_web_view_get_is_web_process_responsive(self->view)) {
    gtk_widget_show(self->bar);
    g_debug("window %s: the not-responding bar shows", self->label.c_str());
  }
  return G_SOURCE_REMOVE;
}

void WindowState::bar_choice(BarChoice choice) {
  if (choice == BarChoice::Wait) {
    arm_hang_timer(NOT_RESPONDING_AGAIN);
    return;
  }
  if (hang_timer) g_source_remove(std::exchange(hang_timer, 0));
  // The crash page follows from web-process-terminated.
  webkit_web_view_terminate_web_process(view);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

namespace {

WindowState* state_of(gpointer data) { return static_cast<WindowState*>(data); }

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
  if (!self->hang_timer && !gtk_widget_get_visible(self->bar)) self->arm_hang_timer(NOT_RESPONDING_DELAY);
}

}  // namespace

void watch_web_process(WindowState& state) {
  g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(on_terminated), &state);
  g_signal_connect(state.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), &state);
}

}  // namespace shell::gtk
