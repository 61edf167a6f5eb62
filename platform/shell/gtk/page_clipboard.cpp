#define G_LOG_DOMAIN "qx-shell"

// The clipboard of a window's top-frame document, as the page-side script
// asks for it (page_clipboard.hpp decides). Reading asks the clipboard's
// owner which formats it offers and takes the text in the best one, so an
// X11 program that offers UTF8_STRING or STRING alone is read as well as a
// toolkit that offers text/plain; all of it asynchronous on the main loop,
// bounded in size and time: the page waits, the window never does.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "active_window.hpp"
#include "gtk_backend.hpp"
#include "web_extension/wire.hpp"
#include "window_record.hpp"

namespace shell::gtk {

namespace {

void send_reply(WebKitUserMessage* message, const ClipboardReply& reply) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(wire::CLIPBOARD_REPLY_MESSAGE,
                                       g_variant_new(wire::CLIPBOARD_REPLY_TYPE, reply.ok ? TRUE : FALSE,
                                                     reply.text.c_str())));
}

// One read under way, held by GTK's callbacks until the last is done; the
// core's ClipboardRead answers it once, by the owner's text or in time.
struct PendingRead {
  PendingRead(Clock& clock, GObjectPtr<WebKitUserMessage> asked, std::string window)
      : message(std::move(asked)),
        label(std::move(window)),
        read(clock, [this](const ClipboardReply& reply) {
          send_reply(message.get(), reply);
          g_debug("window %s: clipboard read %s", label.c_str(), reply.ok ? "answered" : "refused");
        }) {}
  bool answered() const { return read.answered(); }
  void answer(const ClipboardReply& reply) { read.answer(reply); }

  GObjectPtr<WebKitUserMessage> message;
  std::string label;
  ClipboardRead read;
};

using ReadPtr = std::shared_ptr<PendingRead>;

// GTK's callbacks take a heap copy of the shared read; the last one done
// frees it.
ReadPtr* hold(const ReadPtr& read) { return new ReadPtr(read); }

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer held) {
  const std::unique_ptr<ReadPtr> read(static_cast<ReadPtr*>(held));
  if ((*read)->answered()) return;
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length < 0) {
    (*read)->answer(clipboard_read_reply(std::nullopt));
    return;
  }
  // Measured before anything is converted.
  if (static_cast<std::size_t>(length) > CLIPBOARD_TEXT_MAX_BYTES) {
    (*read)->answer(clipboard_too_large());
    return;
  }
  // UTF8_STRING, STRING (Latin-1), TEXT, COMPOUND_TEXT and text/plain with
  // or without a charset, converted to UTF-8 by GTK.
  guchar* text = gtk_selection_data_get_text(data);
  if (!text) {
    // A text/plain GTK does not take as ASCII: kept when it is UTF-8.
    const guchar* raw = gtk_selection_data_get_data(data);
    const auto* chars = reinterpret_cast<const char*>(raw);
    if (raw && g_utf8_validate(chars, length, nullptr)) {
      (*read)->answer(clipboard_read_reply(std::string_view(chars, static_cast<std::size_t>(length))));
    } else {
      (*read)->answer(clipboard_read_reply(std::nullopt));
    }
    return;
  }
  (*read)->answer(clipboard_read_reply(std::string_view(reinterpret_cast<const char*>(text))));
  g_free(text);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer held) {
  std::unique_ptr<ReadPtr> read(static_cast<ReadPtr*>(held));
  if ((*read)->answered()) return;
  std::vector<std::string> offered;
  for (gint i = 0; atoms && i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name) offered.emplace_back(name);
    g_free(name);
  }
  const auto target = clipboard_text_target(offered);
  if (!target) {
    (*read)->answer(clipboard_read_reply(std::nullopt));
    return;
  }
  const std::string name(*target);
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(name.c_str(), FALSE), on_contents, read.release());
}

void read_clipboard(Clock& clock, GtkWidget* window, const std::string& label, GObjectPtr<WebKitUserMessage> message) {
  auto read = std::make_shared<PendingRead>(clock, std::move(message), label);
  gtk_clipboard_request_targets(gtk_widget_get_clipboard(window, GDK_SELECTION_CLIPBOARD), on_targets, hold(read));
}

}  // namespace

void GtkBackend::clipboard_request(Window& window, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::CLIPBOARD_TYPE))) return;
  // The document id alone speaks for the page: the module reads it in its
  // own script world, which page script never sees.
  guint64 document = 0;
  const gchar* url = nullptr;
  guchar use = 0;
  const gchar* text = nullptr;
  g_variant_get(params, "(t&sy&s)", &document, &url, &use, &text);
  if (use > static_cast<guchar>(ClipboardUse::Query)) return;
  answer_clipboard(window.label, GObjectPtr<WebKitUserMessage>::retain(message), static_cast<ClipboardUse>(use),
                   document, text ? text : "");
}

void GtkBackend::answer_clipboard(const std::string& label, GObjectPtr<WebKitUserMessage> message, ClipboardUse use,
                                  DocumentId document, std::string text) {
  Window* window = find(label);
  if (!window) return send_reply(message.get(), clipboard_refused(use));
  const gchar* shown = webkit_web_view_get_uri(window->view);
  // The window manager's word first (see active_window.hpp).
  const bool focused = wm_active(gtk_widget_get_window(window->window))
                           .value_or(gtk_window_is_active(GTK_WINDOW(window->window)) != FALSE);
  const ClipboardVerdict verdict =
      clipboard_verdict(this->document(*window), shown ? shown : "", {use, document, focused});
  switch (verdict) {
    case ClipboardVerdict::Wait:
      events_->when_judged(label, [this, label, message = std::move(message), use, document,
                                   text = std::move(text)](DocumentTrust) mutable {
        answer_clipboard(label, std::move(message), use, document, std::move(text));
      });
      return;
    case ClipboardVerdict::Refuse:
      g_debug("window %s: clipboard %s refused", label.c_str(),
              use == ClipboardUse::Read ? "read" : use == ClipboardUse::Write ? "write" : "query");
      return send_reply(message.get(), clipboard_refused(use));
    case ClipboardVerdict::Allow:
      break;
  }
  switch (use) {
    case ClipboardUse::Query:
      return send_reply(message.get(), {true, std::string(clipboard_permission_state(verdict))});
    case ClipboardUse::Write:
      gtk_clipboard_set_text(gtk_widget_get_clipboard(window->window, GDK_SELECTION_CLIPBOARD), text.c_str(),
                             static_cast<gint>(text.size()));
      g_debug("window %s: clipboard written", label.c_str());
      return send_reply(message.get(), {true, ""});
    case ClipboardUse::Read:
      return read_clipboard(*this, window->window, label, std::move(message));
  }
}

}  // namespace shell::gtk
