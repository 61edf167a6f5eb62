// Printing a window's page: Ctrl+P and the page's window.print() open the
// desktop's print dialog, one per window at a time, and the page's only in
// the window the user is in (see decide_print). The dialog holds only its
// own window: every window is a group of its own, so the other windows and
// the tray keep working while it is open.

#define G_LOG_DOMAIN "qx-shell"

#include <string>

#include "active_window.hpp"
#include "gtk_backend.hpp"
#include "main_loop.hpp"
#include "shell_backend/page_dialogs.hpp"
#include "shell_backend/problem_log.hpp"
#include "window_record.hpp"

namespace shell::gtk {

struct PrintCallbacks {
  // window.print(): WebKit's operation, printed synchronously while the
  // page waits. Handled here (TRUE) in every case, so a second call while
  // the dialog is open shows nothing.
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    auto& window = *static_cast<GtkBackend::Window*>(data);
    window.app->print_page(window, operation);
    return TRUE;
  }

  // A window that goes cancels its print dialog: the dialog's own loop
  // ends (the web view then takes the dialog down), and the application
  // can end too.
  static void on_destroy(GtkWidget* toplevel, gpointer) {
    const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
    if (print_dialog == 0) return;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
      auto* other = GTK_WINDOW(item->data);
      if (g_type_is_a(G_OBJECT_TYPE(other), print_dialog) && gtk_window_get_transient_for(other) == GTK_WINDOW(toplevel))
        gtk_dialog_response(GTK_DIALOG(other), GTK_RESPONSE_CANCEL);
    }
    g_list_free(all);
  }

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
    g_warning("printing failed: %s", error ? error->message : "(no reason given)");
  }
};

void GtkBackend::attach_printing(Window& window) {
  GObjectPtr<GtkWindowGroup> group = GObjectPtr<GtkWindowGroup>::adopt(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), GTK_WINDOW(window.window));
  g_signal_connect(window.view, "print", G_CALLBACK(PrintCallbacks::on_print), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(PrintCallbacks::on_destroy), nullptr);
}

void GtkBackend::print_page(Window& window, WebKitPrintOperation* asked) {
  GdkWindow* shown = gtk_widget_get_window(window.window);
  const bool active =
      shown ? wm_active(shown).value_or(gtk_window_is_active(GTK_WINDOW(window.window)) != FALSE) : false;
  const PrintDecision decision = decide_print({.source = asked ? PrintSource::Page : PrintSource::UserKey,
                                               .window_active = active,
                                               .dialog_open = window.printing});
  if (decision == PrintDecision::AlreadyOpen) {
    g_debug("%s", print_refusal_text(window.label, decision).c_str());
    return;
  }
  if (decision == PrintDecision::Background) {
    if (window.print_refusals.count())
      log_problem(print_refusal_text(window.label, decision, window.print_refusals.total()));
    return;
  }
  if (!asked) {
    // Ctrl+P: once the key's own handling is over, not inside it.
    post_to_main([this, label = window.label, view = GObjectPtr<WebKitWebView>::retain(window.view)] {
      Window* now = find(label);
      if (!now || now->view != view.get() || now->printing) return;
      GObjectPtr<WebKitPrintOperation> operation =
          GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view.get()));
      run_print_dialog(*now, operation.get());
    });
    return;
  }
  run_print_dialog(window, asked);
}

void GtkBackend::run_print_dialog(Window& window, WebKitPrintOperation* asked) {
  // The dialog runs a loop of its own, in which the window may close: what
  // is needed afterwards is held here.
  GObjectPtr<WebKitPrintOperation> operation = GObjectPtr<WebKitPrintOperation>::retain(asked);
  GObjectPtr<WebKitWebView> view = GObjectPtr<WebKitWebView>::retain(window.view);
  const std::string label = window.label;
  window.printing = true;
  capture_dialog(window.capture.get(), true);
  g_debug("window %s: print dialog shown", label.c_str());
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window.window));
  if (Window* now = find(label); now && now->view == view.get()) {
    now->printing = false;
    capture_dialog(now->capture.get(), false);
  }
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_debug("window %s: print dialog closed, nothing printed", label.c_str());
    return;
  }
  g_debug("window %s: print dialog closed, printing", label.c_str());
  // The operation lives until its pages are out.
  g_signal_connect(operation.get(), "failed", G_CALLBACK(PrintCallbacks::on_failed), nullptr);
  g_signal_connect(operation.release(), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
}

}  // namespace shell::gtk
