/*
 * Builds a GTK info bar with a warning text and two buttons, and turns a press into a BarChoice
 * for the caller's callback. The callback is moved to the heap and belongs to the signal
 * connection, so it lives until the bar's handler is gone.
 */
#include "unresponsive_bar.hpp"

#include <string>

#include "shell_backend/failure_page.hpp"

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

}  // namespace

GtkWidget* make_unresponsive_bar(std::function<void(BarChoice)> chosen) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(std::string(NOT_RESPONDING_TEXT).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  // Shown by hand, because gtk_widget_show_all skips the bar together with its children once
  // no-show-all is set below.
  gtk_widget_show(text);
  // "_" marks the access key.
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), ("_" + std::string(NOT_RESPONDING_WAIT)).c_str(), RESPONSE_WAIT);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), ("_" + std::string(NOT_RESPONDING_STOP)).c_str(), RESPONSE_STOP);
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
