/*
 * Builds two row containers for a window's column, downloads at the bottom and notices at the top,
 * and the rows that go into them. Each container starts hidden and is shown by adding a row;
 * strip_row_gone hides it again when the last row leaves. Rows hold no download state: button
 * presses and the row's destruction go to the caller's handlers with one shared data pointer, and
 * the caller pushes progress back in through show_download_state. When a button or row that has
 * the keyboard goes away, the focus is moved to a neighbour or to the page.
 */
#include "download_strip.hpp"

#include <vector>

#include "accessibility.hpp"
#include "window_parts.hpp"
#include "shell_backend/accessible_names.hpp"
#include "shell_backend/page_requests.hpp"

namespace shell::gtk {
namespace {

constexpr char PAGE_KEY[] = "qx-download-page";

// Null for a container that never had a page attached, which is why callers test the result.
GtkWidget* page_of(GtkWidget* strip) { return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(strip), PAGE_KEY)); }

// Connected to the strip, yet it sees keys pressed on the buttons inside, since an unhandled key
// press travels up from the focused widget. Escape is consumed even when there is no page to go
// to.
gboolean on_strip_key(GtkWidget* strip, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  if (GtkWidget* page = page_of(strip)) gtk_widget_grab_focus(page);
  return TRUE;
}

// The label is what is drawn; the name is what a screen reader says, and can tell apart buttons
// that look alike in different rows.
GtkWidget* text_button(std::string_view label, const std::string& name) {
  GtkWidget* button = gtk_button_new_with_label(std::string(label).c_str());
  set_accessible_name(button, name);
  return button;
}

// The first button on show in `row`, the one the focus lands on.
GtkWidget* first_button(GtkWidget* row) {
  // The list is a fresh copy to be freed here; the widgets in it still belong to the row.
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  GtkWidget* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) {
    auto* child = static_cast<GtkWidget*>(it->data);
    // Hidden buttons remain children of the row, so visibility has to be tested, or the focus
    // could be sent to one that is not on screen.
    if (GTK_IS_BUTTON(child) && gtk_widget_get_visible(child)) found = child;
  }
  g_list_free(children);
  return found;
}

}  // namespace

GtkWidget* make_download_strip(GtkBox* column, GtkWidget* page) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_name(strip, DOWNLOAD_STRIP_NAME);
  gtk_container_set_border_width(GTK_CONTAINER(strip), 4);
  set_accessible_name(strip, "Downloads");
  // Weak: the page goes with the window, and so does the strip.
  g_object_set_data(G_OBJECT(strip), PAGE_KEY, page);
  g_signal_connect(strip, "key-press-event", G_CALLBACK(on_strip_key), nullptr);
  // Shown with its first row only.
  gtk_widget_set_no_show_all(strip, TRUE);
  // Packed from the end, which places it at the bottom of the column.
  gtk_box_pack_end(column, strip, FALSE, FALSE, 0);
  return strip;
}

GtkWidget* make_notice_bar(GtkBox* column) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_name(bar, "notice-bar");
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  set_accessible_name(bar, "Blocked requests");
  // Keeps a gtk_widget_show_all on the window from revealing an empty bar; the first notice shows
  // it.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(column, bar, FALSE, FALSE, 0);
  // Packing put the bar after the children already there; position 0 lifts it above them.
  gtk_box_reorder_child(column, bar, 0);
  return bar;
}

// The pointers returned are borrowed and dangle once the row is destroyed. The functions below
// that take a DownloadRow treat a null `row` member as no row at all.
DownloadRow add_download_row(GtkWidget* strip, const std::string& name, const std::string& path,
                             const DownloadRowHandlers& handlers) {
  DownloadRow out;
  out.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  set_accessible_name(out.row, accessible::download_row_name(name));
  GtkWidget* label = gtk_label_new(name.c_str());
  // Cutting the middle keeps both the start of the name and its extension readable; the tooltip
  // has the full path.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_tooltip_text(label, path.c_str());
  out.progress = gtk_progress_bar_new();
  set_accessible_name(out.progress, accessible::download_progress_name(name));
  gtk_widget_set_size_request(out.progress, 180, -1);
  gtk_widget_set_valign(out.progress, GTK_ALIGN_CENTER);
  out.status = gtk_label_new(std::string(downloads::state_text(downloads::State::Running)).c_str());
  gtk_label_set_ellipsize(GTK_LABEL(out.status), PANGO_ELLIPSIZE_END);
  // Caps the natural width, so a long error text does not squeeze out the file name.
  gtk_label_set_max_width_chars(GTK_LABEL(out.status), 60);
  out.cancel = text_button(downloads::CANCEL_LABEL, accessible::download_cancel_name(name));
  out.retry = text_button(accessible::RETRY_LABEL, accessible::download_retry_name(name));
  out.open = text_button(accessible::OPEN_LABEL, accessible::download_open_name(name));
  out.folder = text_button(accessible::FOLDER_LABEL, accessible::download_folder_name(name));
  out.dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(out.dismiss, std::string(downloads::DISMISS_TOOLTIP).c_str());
  set_accessible_name(out.dismiss, accessible::download_dismiss_name(name));
  gtk_button_set_relief(GTK_BUTTON(out.dismiss), GTK_RELIEF_NONE);
  // The state label (or the amount so far) describes the row's buttons.
  for (GtkWidget* button : {out.cancel, out.retry, out.open, out.folder, out.dismiss})
    relate_described_by(button, out.status);
  gtk_box_pack_start(GTK_BOX(out.row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.status, FALSE, FALSE, 0);
  for (GtkWidget* button : {out.cancel, out.retry, out.open, out.folder, out.dismiss})
    gtk_box_pack_start(GTK_BOX(out.row), button, FALSE, FALSE, 0);
  // All the handlers share one data pointer, which must stay valid until the destroyed handler has
  // run.
  g_signal_connect(out.cancel, "clicked", G_CALLBACK(handlers.cancel), handlers.data);
  g_signal_connect(out.retry, "clicked", G_CALLBACK(handlers.retry), handlers.data);
  g_signal_connect(out.open, "clicked", G_CALLBACK(handlers.open), handlers.data);
  g_signal_connect(out.folder, "clicked", G_CALLBACK(handlers.folder), handlers.data);
  g_signal_connect(out.dismiss, "clicked", G_CALLBACK(handlers.dismiss), handlers.data);
  g_signal_connect(out.row, "destroy", G_CALLBACK(handlers.destroyed), handlers.data);
  gtk_box_pack_start(GTK_BOX(strip), out.row, FALSE, FALSE, 0);
  gtk_widget_show_all(out.row);
  // Must follow the show_all, which would bring these back. A running download offers Cancel only.
  for (GtkWidget* button : {out.retry, out.open, out.folder, out.dismiss}) gtk_widget_hide(button);
  gtk_widget_show(strip);
  return out;
}

// Returns whether the status words differ from those already on the label, so a caller can tell
// real news from a repeated update.
bool show_download_state(const DownloadRow& row, double fraction, std::string_view text, downloads::State state) {
  if (!row.row) return false;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), fraction);
  const std::string words(text);
  const bool changed = words != gtk_label_get_text(GTK_LABEL(row.status));
  if (changed) {
    gtk_label_set_text(GTK_LABEL(row.status), words.c_str());
    gtk_widget_set_tooltip_text(row.status, words.c_str());
  }
  // What follows is for an ended download. Nothing here brings Cancel or a hidden bar back, so a
  // later Running updates only the fraction and the words.
  if (state == downloads::State::Running) return changed;
  // A failed bar is not drawn as work in progress.
  if (state != downloads::State::Done) gtk_widget_hide(row.progress);
  // Read before the hide, because hiding a widget takes the focus from it.
  const bool had_focus = gtk_widget_has_focus(row.cancel);
  gtk_widget_hide(row.cancel);
  // Failed shows Retry, Done shows Open and Folder, and another end state leaves Dismiss alone;
  // the focus then goes to Retry, Open or Dismiss respectively.
  gtk_widget_set_visible(row.retry, state == downloads::State::Failed);
  gtk_widget_set_visible(row.open, state == downloads::State::Done);
  gtk_widget_set_visible(row.folder, state == downloads::State::Done);
  gtk_widget_show(row.dismiss);
  // Cancel is gone: the focus stays in the row.
  if (had_focus)
    if (GtkWidget* next = first_button(row.row)) gtk_widget_grab_focus(next);
  return changed;
}

// Taken by value: destroying the row runs the caller's destroyed handler, and this copy stays as
// it was whatever that does to the caller's own.
void dismiss_download_row(DownloadRow row) {
  if (!row.row) return;
  GtkWidget* strip = gtk_widget_get_parent(row.row);
  GtkWidget* toplevel = gtk_widget_get_toplevel(row.row);
  // The parent, the focus and the neighbours are all looked up before the destroy, after which the
  // row can no longer be asked.
  GtkWidget* focused = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  const bool had_focus = focused && gtk_widget_is_ancestor(focused, row.row);
  GtkWidget* next = nullptr;
  if (had_focus && strip) {
    GList* rows = gtk_container_get_children(GTK_CONTAINER(strip));
    GList* self = g_list_find(rows, row.row);
    // The following row is preferred, then the one before. With rows A, B and C, dismissing B
    // leads to C and dismissing C leads to B; a lone A has no neighbour, so the page is used.
    GList* other = self && self->next ? self->next : (self ? self->prev : nullptr);
    if (other) next = first_button(static_cast<GtkWidget*>(other->data));
    g_list_free(rows);
    if (!next) next = page_of(strip);
  }
  gtk_widget_destroy(row.row);
  // Only when the focus was in this row; otherwise the user's place elsewhere is left alone.
  if (next) gtk_widget_grab_focus(next);
}

// Only the row and its text are handed back; the two buttons are reached through the handlers
// alone.
NoticeRow add_notice_row(GtkWidget* bar, const std::string& text, const NoticeButtons& buttons,
                         const NoticeHandlers& handlers) {
  NoticeRow out;
  out.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(out.row, "download-notice");
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_BUTTON);
  out.text = gtk_label_new(text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(out.text), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(out.text), 0);
  GtkWidget* act = text_button(buttons.act_label, buttons.act_name);
  gtk_widget_set_size_request(act, NOTICE_BUTTON_WIDTH, -1);
  GtkWidget* other = nullptr;
  // An empty second label selects a flat close icon. With no text of its own, that button depends
  // on `other_name` for what a screen reader says.
  if (buttons.other_label.empty()) {
    other = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(other, std::string(NOTICE_DISMISS_TOOLTIP).c_str());
    gtk_button_set_relief(GTK_BUTTON(other), GTK_RELIEF_NONE);
    set_accessible_name(other, buttons.other_name);
  } else {
    other = text_button(buttons.other_label, buttons.other_name);
    gtk_widget_set_size_request(other, NOTICE_BUTTON_WIDTH, -1);
  }
  // The notice's words describe its buttons.
  for (GtkWidget* button : {act, other}) relate_described_by(button, out.text);
  gtk_box_pack_start(GTK_BOX(out.row), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), act, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), other, FALSE, FALSE, 0);
  g_signal_connect(act, "clicked", G_CALLBACK(handlers.act), handlers.data);
  g_signal_connect(other, "clicked", G_CALLBACK(handlers.other), handlers.data);
  g_signal_connect(out.row, "destroy", G_CALLBACK(handlers.destroyed), handlers.data);
  gtk_box_pack_start(GTK_BOX(bar), out.row, FALSE, FALSE, 0);
  gtk_widget_show_all(out.row);
  // Needed explicitly, as the bar is excluded from show_all.
  gtk_widget_show(bar);
  return out;
}

void download_row_gone(const DownloadRow& row) { strip_row_gone(row.row); }

// Has to run while the row is still in its container; a null row or one without a parent changes
// nothing.
void strip_row_gone(GtkWidget* row) {
  GtkWidget* strip = row ? gtk_widget_get_parent(row) : nullptr;
  // When the whole container is being torn down, there is no point in hiding it.
  if (!strip || gtk_widget_in_destruction(strip)) return;
  GList* rows = gtk_container_get_children(GTK_CONTAINER(strip));
  const guint left = g_list_length(rows);
  g_list_free(rows);
  // The departing row is itself counted: 2 means another remains and the container stays, 1 means
  // this was the last.
  if (left <= 1) gtk_widget_hide(strip);
}

}  // namespace shell::gtk
