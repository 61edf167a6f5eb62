#pragma once
// The bar above a window's page while its web process does not answer,
// with the core's words (NOT_RESPONDING_TEXT and its two buttons). Drawn by
// GTK, since the page itself cannot draw. Main thread only; the widget
// belongs to its container.

#include <gtk/gtk.h>

#include <functional>

namespace shell::gtk {

enum class BarChoice { Wait, Stop };

// A hidden bar (not shown by gtk_widget_show_all on its window) that calls
// `chosen` when a button is pressed; the bar hides itself first. Shown, it
// takes the window's focus ("Wait") and is announced by its message; hidden,
// it gives the focus back to where it was.
[[nodiscard]] GtkWidget* make_unresponsive_bar(std::function<void(BarChoice)> chosen);

}  // namespace shell::gtk
