/*
 * Builds the notice once, hidden, and afterwards changes only its words and its visibility. The
 * struct handed back holds borrowed widget pointers, which showing and hiding work through, so it
 * is of use only while the overlay lives. The stop callback belongs to the button's signal
 * connection instead and goes away with it.
 */
#include "connecting_notice.hpp"

#include <atk/atk.h>

#include "shell_backend/page_recovery.hpp"

namespace shell::gtk {
namespace {

void say(GtkWidget* widget, const std::string& text) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  atk_object_set_name(accessible, text.c_str());
}

// The signal is looked up first because GLib warns when asked to emit a name the type does not
// have.
void announce(GtkWidget* widget, const std::string& text) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible && g_signal_lookup("announcement", G_OBJECT_TYPE(accessible)) != 0)
    g_signal_emit_by_name(accessible, "announcement", text.c_str());
}

}  // namespace

ConnectingNotice add_connecting_notice(GtkOverlay* overlay, std::function<void()> stopped) {
  ConnectingNotice notice;
  // The whole page's area in the theme's background, the words in its middle.
  notice.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A plain box paints nothing of its own; without this class the page would show through around
  // the words.
  gtk_style_context_add_class(gtk_widget_get_style_context(notice.root), GTK_STYLE_CLASS_BACKGROUND);
  gtk_widget_set_halign(notice.root, GTK_ALIGN_FILL);
  gtk_widget_set_valign(notice.root, GTK_ALIGN_FILL);
  if (AtkObject* accessible = gtk_widget_get_accessible(notice.root)) atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(column, TRUE);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_widget_set_size_request(spinner, 32, 32);
  notice.title = GTK_LABEL(gtk_label_new(nullptr));
  // A theme that does not style this class leaves the label plain; the attributes below make it
  // bold and 1.3 times the size either way.
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(notice.title)), "title-2");
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_attr_list_insert(bold, pango_attr_scale_new(1.3));
  gtk_label_set_attributes(notice.title, bold);
  // The label keeps its own reference to the list.
  pango_attr_list_unref(bold);
  gtk_label_set_line_wrap(notice.title, TRUE);
  gtk_label_set_max_width_chars(notice.title, 50);
  gtk_label_set_justify(notice.title, GTK_JUSTIFY_CENTER);
  GtkWidget* detail = gtk_label_new(std::string(CONNECTING_DETAIL).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(detail), GTK_STYLE_CLASS_DIM_LABEL);
  // The leading underscore makes the label's first letter its Alt mnemonic.
  notice.stop = gtk_button_new_with_mnemonic(("_" + std::string(CONNECTING_STOP)).c_str());
  gtk_widget_set_halign(notice.stop, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(column), spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(notice.title), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), notice.stop, FALSE, FALSE, 6);
  gtk_box_pack_start(GTK_BOX(notice.root), column, TRUE, TRUE, 0);
  // Starts at the column, not the root: the children are ready, and showing the root alone reveals
  // them all.
  gtk_widget_show_all(column);

  // The connection owns this copy and deletes it when the button goes, so whatever the callback
  // captures must stay valid until then.
  auto* heap = new std::function<void()>(std::move(stopped));
  g_signal_connect_data(notice.stop, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                          (*static_cast<std::function<void()>*>(data))();
                        }),
                        heap, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags{});
  // Shown only while a load waits, not by gtk_widget_show_all on the window.
  gtk_widget_set_no_show_all(notice.root, TRUE);
  gtk_overlay_add_overlay(overlay, notice.root);
  // Below the loading bar, which keeps running along the top.
  gtk_overlay_reorder_overlay(overlay, notice.root, 0);
  return notice;
}

// Calling this again while the notice is up replaces the host in the words and announces them once
// more. The texts are set before the root is shown, so it never appears with an empty title or the
// previous host.
void show_connecting_notice(const ConnectingNotice& notice, const std::string& host, bool take_focus) {
  const std::string text = connecting_text(host);
  gtk_label_set_text(notice.title, text.c_str());
  say(notice.root, text);
  say(notice.stop, connecting_stop_name(host));
  gtk_widget_show(notice.root);
  // After the show, so that the button is visible when it receives the keyboard.
  if (take_focus) gtk_widget_grab_focus(notice.stop);
  announce(notice.root, text + " " + std::string(CONNECTING_DETAIL));
}

// The words stay until the next show; where the keyboard goes afterwards is left to the caller.
void hide_connecting_notice(const ConnectingNotice& notice) { gtk_widget_hide(notice.root); }

}  // namespace shell::gtk
