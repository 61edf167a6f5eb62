#include "unresponsive_bar.hpp"

#include <string>

#include "accessibility.hpp"
#include "shell_backend/failure_page.hpp"
#include "window_parts.hpp"

namespace shell::gtk {
namespace {

// GTK's predefined response ids are negative, so these positive ones cannot collide with them;
// on_response ignores the others and leaves the bar up.
enum Response : gint { RESPONSE_WAIT = 1, RESPONSE_STOP = 2 };

void on_response(GtkInfoBar* bar, gint response, gpointer data) {
  auto* chosen = static_cast<std::function<void(BarChoice)>*>(data);
  if (response != RESPONSE_WAIT && response != RESPONSE_STOP) return;
  // Hidden before the callback runs, so a callback that shows the bar again has the last word.
  gtk_widget_hide(GTK_WIDGET(bar));
  (*chosen)(response == RESPONSE_STOP ? BarChoice::Stop : BarChoice::Wait);
}

constexpr char WAIT_KEY[] = "qx-wait-button";
constexpr char BEFORE_KEY[] = "qx-focus-before";

// Over a hung page the keys typed go nowhere: the bar takes the focus
// ("Wait" first) and says why; it gives the focus back when it goes.
void on_show(GtkWidget* bar, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(bar);
  if (!GTK_IS_WINDOW(toplevel)) return;
  GtkWidget* before = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (before && !gtk_widget_is_ancestor(before, bar))
    g_object_set_data_full(G_OBJECT(bar), BEFORE_KEY, g_object_ref(before),
                           g_object_unref);
  if (auto* wait = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), WAIT_KEY))) gtk_widget_grab_focus(wait);
  announce_to_screen_reader(bar, std::string(NOT_RESPONDING_TEXT));
}

void on_hide(GtkWidget* bar, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(bar);
  auto* before = static_cast<GtkWidget*>(g_object_steal_data(G_OBJECT(bar), BEFORE_KEY));
  if (!before) return;
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  // Only the bar's own focus goes back; one the user moved elsewhere stays.
  if ((!focus || gtk_widget_is_ancestor(focus, bar)) && gtk_widget_get_toplevel(before) == toplevel)
    gtk_widget_grab_focus(before);
  g_object_unref(before);
}

}  // namespace

GtkWidget* make_unresponsive_bar(std::function<void(BarChoice)> chosen) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_name(bar, HANG_BAR_NAME);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(std::string(NOT_RESPONDING_TEXT).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  gtk_widget_show(text);
  // "_" marks the access key.
  GtkWidget* wait =
      gtk_info_bar_add_button(GTK_INFO_BAR(bar), ("_" + std::string(NOT_RESPONDING_WAIT)).c_str(), RESPONSE_WAIT);
  GtkWidget* stop =
      gtk_info_bar_add_button(GTK_INFO_BAR(bar), ("_" + std::string(NOT_RESPONDING_STOP)).c_str(), RESPONSE_STOP);
  // Named by its message, not the theme's "Warning"; the buttons say what
  // they wait for or stop.
  set_accessible_name(bar, std::string(NOT_RESPONDING_TEXT));
  relate_described_by(wait, text);
  relate_described_by(stop, text);
  g_object_set_data(G_OBJECT(bar), WAIT_KEY, wait);
  g_signal_connect(bar, "show", G_CALLBACK(on_show), nullptr);
  g_signal_connect(bar, "hide", G_CALLBACK(on_hide), nullptr);
  // No default button: Enter belongs to the page (the buttons have Alt+W and
  // Alt+S).
  gtk_widget_set_no_show_all(bar, TRUE);
  auto* heap = new std::function<void(BarChoice)>(std::move(chosen));
  g_signal_connect_data(bar, "response", G_CALLBACK(on_response), heap,
                        [](gpointer data, GClosure*) { delete static_cast<std::function<void(BarChoice)>*>(data); },
                        GConnectFlags{});
  return bar;
}

}  // namespace shell::gtk
