#pragma once
// Telling assistive technology what a widget is and what just changed on
// the screen (ATK, which the desktop's accessibility bridge carries to
// screen readers). The words come from the core (accessible_names.hpp).
// Main thread only.

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

inline void set_accessible_name(GtkWidget* widget, const std::string& name) {
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name.c_str());
}

// Spoken by a screen reader without moving the focus. ATK older than 2.46
// has no such signal: there it is left out.
inline void announce_to_screen_reader(GtkWidget* widget, const std::string& text) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible || g_signal_lookup("announcement", G_OBJECT_TYPE(accessible)) == 0) return;
  g_signal_emit_by_name(accessible, "announcement", text.c_str());
}

// `from` is described by `to` (a field by the label that tells its state).
inline void relate_described_by(GtkWidget* from, GtkWidget* to) {
  AtkObject* a = gtk_widget_get_accessible(from);
  AtkObject* b = gtk_widget_get_accessible(to);
  if (!a || !b) return;
  atk_object_add_relationship(a, ATK_RELATION_DESCRIBED_BY, b);
  atk_object_add_relationship(b, ATK_RELATION_DESCRIPTION_FOR, a);
}

}  // namespace shell::gtk
