#include "download_strip.hpp"

#include "shell_backend/download_plan.hpp"
#include "shell_backend/page_requests.hpp"

namespace shell::gtk {

GtkWidget* make_download_strip(GtkBox* column) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_name(strip, "download-strip");
  gtk_container_set_border_width(GTK_CONTAINER(strip), 4);
  // Shown with its first row only.
  gtk_widget_set_no_show_all(strip, TRUE);
  gtk_box_pack_end(column, strip, FALSE, FALSE, 0);
  return strip;
}

GtkWidget* make_notice_bar(GtkBox* column) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_name(bar, "notice-bar");
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(column, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(column, bar, 0);
  return bar;
}

DownloadRow add_download_row(GtkWidget* strip, const std::string& name, const std::string& path,
                             const DownloadRowHandlers& handlers) {
  DownloadRow out;
  out.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* label = gtk_label_new(name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_tooltip_text(label, path.c_str());
  out.progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(out.progress, 180, -1);
  gtk_widget_set_valign(out.progress, GTK_ALIGN_CENTER);
  out.status = gtk_label_new(std::string(downloads::state_text(downloads::State::Running)).c_str());
  out.cancel = gtk_button_new_with_label(std::string(downloads::CANCEL_LABEL).c_str());
  out.dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(out.dismiss, std::string(downloads::DISMISS_TOOLTIP).c_str());
  gtk_button_set_relief(GTK_BUTTON(out.dismiss), GTK_RELIEF_NONE);
  gtk_box_pack_start(GTK_BOX(out.row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.dismiss, FALSE, FALSE, 0);
  g_signal_connect(out.cancel, "clicked", G_CALLBACK(handlers.cancel), handlers.data);
  g_signal_connect(out.dismiss, "clicked", G_CALLBACK(handlers.dismiss), handlers.data);
  g_signal_connect(out.row, "destroy", G_CALLBACK(handlers.destroyed), handlers.data);
  gtk_box_pack_start(GTK_BOX(strip), out.row, FALSE, FALSE, 0);
  gtk_widget_show_all(out.row);
  gtk_widget_hide(out.dismiss);
  gtk_widget_show(strip);
  return out;
}

bool show_download_state(const DownloadRow& row, double fraction, std::string_view text, bool running) {
  if (!row.row) return false;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), fraction);
  const std::string words(text);
  const bool changed = words != gtk_label_get_text(GTK_LABEL(row.status));
  if (changed) gtk_label_set_text(GTK_LABEL(row.status), words.c_str());
  if (!running) {
    gtk_widget_hide(row.cancel);
    gtk_widget_show(row.dismiss);
  }
  return changed;
}

namespace {

void name_widget(GtkWidget* widget, const std::string& name) {
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name.c_str());
}

}  // namespace

NoticeRow add_notice_row(GtkWidget* bar, const std::string& text, const NoticeButtons& buttons,
                         const NoticeHandlers& handlers) {
  NoticeRow out;
  out.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(out.row, "download-notice");
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_BUTTON);
  out.text = gtk_label_new(text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(out.text), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(out.text), 0);
  GtkWidget* act = gtk_button_new_with_label(buttons.act_label.c_str());
  gtk_widget_set_size_request(act, NOTICE_BUTTON_WIDTH, -1);
  name_widget(act, buttons.act_name);
  GtkWidget* other = nullptr;
  if (buttons.other_label.empty()) {
    other = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(other, std::string(NOTICE_DISMISS_TOOLTIP).c_str());
    gtk_button_set_relief(GTK_BUTTON(other), GTK_RELIEF_NONE);
  } else {
    other = gtk_button_new_with_label(buttons.other_label.c_str());
    gtk_widget_set_size_request(other, NOTICE_BUTTON_WIDTH, -1);
  }
  name_widget(other, buttons.other_name);
  gtk_box_pack_start(GTK_BOX(out.row), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), out.text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), act, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(out.row), other, FALSE, FALSE, 0);
  g_signal_connect(act, "clicked", G_CALLBACK(handlers.act), handlers.data);
  g_signal_connect(other, "clicked", G_CALLBACK(handlers.other), handlers.data);
  g_signal_connect(out.row, "destroy", G_CALLBACK(handlers.destroyed), handlers.data);
  gtk_box_pack_start(GTK_BOX(bar), out.row, FALSE, FALSE, 0);
  gtk_widget_show_all(out.row);
  gtk_widget_show(bar);
  return out;
}

void download_row_gone(const DownloadRow& row) { strip_row_gone(row.row); }

void strip_row_gone(GtkWidget* row) {
  GtkWidget* strip = row ? gtk_widget_get_parent(row) : nullptr;
  if (!strip || gtk_widget_in_destruction(strip)) return;
  GList* rows = gtk_container_get_children(GTK_CONTAINER(strip));
  const guint left = g_list_length(rows);
  g_list_free(rows);
  if (left <= 1) gtk_widget_hide(strip);
}

}  // namespace shell::gtk
