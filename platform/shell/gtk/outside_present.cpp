#define G_LOG_DOMAIN "qx-shell"

#include "outside_present.hpp"

#include "shell_backend/outside_activation.hpp"
// Last: X11's headers define macros (None, Status) that the others use as names.
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

// The hint is for the user's eye until they come to the window.
gboolean clear_urgency(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

void mark_urgent(GtkWindow* window, const std::string& label) {
  if (!g_object_get_data(G_OBJECT(window), "qx-urgency-watch")) {
    g_object_set_data(G_OBJECT(window), "qx-urgency-watch", GINT_TO_POINTER(1));
    g_signal_connect(window, "focus-in-event", G_CALLBACK(clear_urgency), nullptr);
  }
  gtk_window_set_urgency_hint(window, TRUE);
  g_debug("window %s: marked urgent for outside input (no activation to present it with)", label.c_str());
}

}  // namespace

std::string request_activation_token() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  const gchar* id = gdk_x11_display_get_startup_notification_id(display);
  return id ? std::string(id) : std::string();
}

void prepare_outside_window(GtkWindow* window, const std::string& label, const OutsideActivation& activation) {
  const OutsidePresentation how = outside_presentation(activation, on_x11());
  if (how.kind == OutsidePresentation::Kind::MarkUrgent) {
    // Mapped without asking for the focus (on X11 a user time of 0).
    gtk_window_set_focus_on_map(window, FALSE);
    mark_urgent(window, label);
    return;
  }
  // The id's time goes with the window as its user time.
  gtk_window_set_startup_id(window, activation.token.c_str());
  g_debug("window %s: opened for outside input with its activation", label.c_str());
}

void present_for_outside(GtkWindow* window, const std::string& label, const OutsideActivation& activation) {
  const OutsidePresentation how = outside_presentation(activation, on_x11());
  if (how.kind == OutsidePresentation::Kind::MarkUrgent) {
    mark_urgent(window, label);
    return;
  }
  gtk_window_set_startup_id(window, activation.token.c_str());
  gtk_window_present_with_time(window, how.time.value_or(GDK_CURRENT_TIME));
  g_debug("window %s: presented for outside input with its activation", label.c_str());
}

}  // namespace shell::gtk
