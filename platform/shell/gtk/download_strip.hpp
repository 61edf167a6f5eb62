#pragma once
// A window's download strip: one row per download below the page (name,
// progress, state or amount, Cancel while it runs; Try again after a
// failure, Open and Show in folder once done, and Dismiss once it ends),
// shown with its first row and hidden with its last. Every row and button
// is named for the file it is about; Escape goes back to the page. Only
// widgets, with the core's words (download_plan.hpp, accessible_names.hpp):
// what a download does is decided by `Downloads` and the core. Main thread
// only.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "shell_backend/download_plan.hpp"

namespace shell::gtk {

// A new, hidden strip packed at the end of `column`; Escape in it and the
// end of its last focused row give the focus to `page`.
[[nodiscard]] GtkWidget* make_download_strip(GtkBox* column, GtkWidget* page);

// One row's widgets; all null once the row is gone.
struct DownloadRow {
  GtkWidget* row = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* retry = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* folder = nullptr;
  GtkWidget* dismiss = nullptr;
};

// What the row's buttons and its end call, each with `data`.
struct DownloadRowHandlers {
  void (*cancel)(GtkButton*, gpointer) = nullptr;
  void (*retry)(GtkButton*, gpointer) = nullptr;
  void (*open)(GtkButton*, gpointer) = nullptr;
  void (*folder)(GtkButton*, gpointer) = nullptr;
  void (*dismiss)(GtkButton*, gpointer) = nullptr;
  void (*destroyed)(GtkWidget*, gpointer) = nullptr;
  gpointer data = nullptr;
};

// Adds a row for the file `name` (its full `path` as the tooltip) to
// `strip` and shows the strip.
[[nodiscard]] DownloadRow add_download_row(GtkWidget* strip, const std::string& name, const std::string& path,
                                           const DownloadRowHandlers& handlers);

// Shows `fraction` done and `text` (the state, or the amount while it
// runs), and the buttons for `state`. Whether the text changed.
bool show_download_state(const DownloadRow& row, double fraction, std::string_view text, downloads::State state);

// Takes the row away; when it held the focus, the focus goes to the next
// row (the one before it when it was the last), or back to the page. A
// copy: the row's owner may go with it.
void dismiss_download_row(DownloadRow row);

// Once `row` is being destroyed: the strip it was in goes away with its last
// row.
void download_row_gone(const DownloadRow& row);

}  // namespace shell::gtk
