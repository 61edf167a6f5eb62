#pragma once
// A window's download strip: one row per download below the page (name,
// progress, state or amount, Cancel while it runs; Try again after a
// failure, Open and Show in folder once done, and Dismiss once it ends),
// shown with its first row and hidden with its last; and its notice bar
// above the page, the same way, for what the window refused or asks. Every row and button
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
// A new, hidden bar for the window's notices, above the page in `column`.
[[nodiscard]] GtkWidget* make_notice_bar(GtkBox* column);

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
// The same for any row of the strip or the notice bar.
void strip_row_gone(GtkWidget* row);

// A notice row of what the window refused or asks, in the notice bar: its
// text, a button that acts (and ends the notice), and a second one (another
// answer) or, without one, a dismiss button. Each button has its accessible
// name; the answers are NOTICE_BUTTON_WIDTH wide, so they sit in the same
// place whatever their words.
inline constexpr int NOTICE_BUTTON_WIDTH = 120;
struct NoticeButtons {
  std::string act_label;
  std::string act_name;
  std::string other_label;  // "" for the dismiss button
  std::string other_name;
};
struct NoticeRow {
  GtkWidget* row = nullptr;
  GtkWidget* text = nullptr;
};
struct NoticeHandlers {
  void (*act)(GtkButton*, gpointer) = nullptr;
  void (*other)(GtkButton*, gpointer) = nullptr;
  void (*destroyed)(GtkWidget*, gpointer) = nullptr;
  gpointer data = nullptr;
};
[[nodiscard]] NoticeRow add_notice_row(GtkWidget* bar, const std::string& text, const NoticeButtons& buttons,
                                       const NoticeHandlers& handlers);

}  // namespace shell::gtk
