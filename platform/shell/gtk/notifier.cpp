/*
 * Sends desktop notifications over the session bus and routes the service's clicks and closes back
 * to the callbacks given for each one. A notification is known to the caller by a local handle
 * from the start, and to the service by an id that arrives later in the reply to Notify; shown_
 * ties the two together. Notices shown before the bus is there wait in before_bus_ and are sent in
 * order by connected(). When the connection closes, all state tied to it is dropped and the next
 * show() connects anew.
 */
#include "notifier.hpp"

#include <cstdio>

#include "session_bus.hpp"
#include "shell_backend/notification_text.hpp"

namespace shell::gtk {

namespace {
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr char INTERFACE[] = "org.freedesktop.Notifications";

// Travels with one Notify call so that its reply finds the right entry. The weak pointer expires
// with the notifier, so a reply that comes after its end is ignored.
struct Call {
  std::weak_ptr<Notifier*> notifier;
  Notifier::Handle handle;
};
}  // namespace

Notifier::Notifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), alive_(std::make_shared<Notifier*>(this)) {
  connect();
}

void Notifier::set_icon(Icon icon) { icon_ = std::move(icon); }

// Asynchronous: the callback may run after the notifier is gone, so it gets a heap-allocated weak
// pointer to alive_ instead of this. connecting_ stays true until connected() runs, which keeps
// show() from starting a second attempt.
void Notifier::connect() {
  connecting_ = true;
  auto* weak = new std::weak_ptr<Notifier*>(alive_);
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<Notifier*>> owner(static_cast<std::weak_ptr<Notifier*>*>(data));
        GErrorPtr error;
        GDBusConnection* bus = g_bus_get_finish(result, GErrorOut(error));
        auto self = owner->lock();
        if (!self) {
          // g_bus_get_finish gives the caller a reference, which nobody else would drop here.
          if (bus) g_object_unref(bus);
          return;
        }
        if (!bus) std::fprintf(stderr, "qx-shell: no session bus for notifications (%s)\n", error_text(error).c_str());
        (*self)->connected(bus);
      },
      weak);
}

Notifier::~Notifier() { disconnect(); }

// Both ids belong to this connection, so they are given up before bus_ lets go of it. Zeroing them
// makes a second call harmless, as when the destructor runs after on_closed().
void Notifier::disconnect() {
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (closed_handler_) g_signal_handler_disconnect(bus_.get(), closed_handler_);
  }
  subscription_ = 0;
  closed_handler_ = 0;
  bus_ = {};
}

void Notifier::connected(GDBusConnection* bus) {
  connecting_ = false;
  // The bus connection is shared within the process, so a closed one can be handed out again while
  // something still holds it.
  if (bus && g_dbus_connection_is_closed(bus)) {
    std::fprintf(stderr, "qx-shell: the session bus cannot be reached again; this notification is dropped\n");
    g_object_unref(bus);
    bus = nullptr;
  }
  if (!bus) {
    // Dropped; the next notification tries the bus again.
    for (const auto& entry : before_bus_) shown_.erase(entry.first);
    before_bus_.clear();
    return;
  }
  keep_on_bus_loss(bus);
  // Takes over the reference from g_bus_get_finish. bus_ has to be set before the waiting notices
  // go out, since send() uses it.
  bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  closed_handler_ = g_signal_connect(bus, "closed", G_CALLBACK(&Notifier::on_closed), this);
  // No member name is given, so every signal of the interface arrives here and signal() sorts them
  // by name.
  subscription_ = g_dbus_connection_signal_subscribe(bus, SERVICE, INTERFACE, nullptr, PATH, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &Notifier::on_signal, this, nullptr);
  auto waiting = std::move(before_bus_);
  before_bus_.clear();
  for (auto& [handle, notice] : waiting) send(handle, std::move(notice));
}

void Notifier::on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
  // Notifications shown on the old connection cannot be clicked or closed
  // any more; the next one is sent on a new connection.
  auto* notifier = static_cast<Notifier*>(self);
  // Erasing the entries drops their callbacks without running on_closed. A Notify reply still
  // under way then finds no entry in sent() and is ignored.
  notifier->disconnect();
  notifier->shown_.clear();
}

Notifier::Handle Notifier::show(Notice notice, OnAction on_action, OnClosed on_closed) {
  const Handle handle = next_++;
  // A notification is a few lines; a page may hand over megabytes, more
  // than the bus takes in one message.
  notice.title = notifications::bound_text(notice.title, notifications::MAX_TITLE_BYTES);
  notice.body = notifications::bound_text(notice.body, notifications::MAX_BODY_BYTES);
  // Recorded before sending or queueing, so close() works on the handle at once. A server_id of 0
  // means the service has not named the notification yet.
  shown_.emplace(handle, Shown{0, false, std::move(on_action), std::move(on_closed)});
  if (!bus_) {
    before_bus_.emplace_back(handle, std::move(notice));
    if (!connecting_) connect();
    return handle;
  }
  send(handle, std::move(notice));
  return handle;
}

void Notifier::send(Handle handle, Notice notice) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The service expects a flat list of id and label in turn: two actions make four strings.
  for (const auto& [id, label] : notice.actions) {
    g_variant_builder_add(&actions, "s", id.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry_.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // Raw pixels go along only without an icon name and when the buffer matches the size exactly: 32
  // by 32 needs 4096 bytes, with rows of 128.
  if (icon_.icon_name.empty() && icon_.width > 0 &&
      icon_.rgba.size() == static_cast<std::size_t>(icon_.width) * static_cast<std::size_t>(icon_.height) * 4) {
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_.rgba.data(), icon_.rgba.size(), 1);
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", icon_.width, icon_.height, icon_.width * 4, TRUE, 8, 4, pixels));
  }
  // The body is shown as markup by some services: send it as plain text.
  GCharPtr body(g_markup_escape_text(notice.body.c_str(), -1));
  g_dbus_connection_call(
      bus_.get(), SERVICE, PATH, INTERFACE, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon_.icon_name.c_str(), notice.title.c_str(), body.get(), &actions, &hints,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GErrorPtr error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error));
        std::uint32_t id = 0;
        if (reply) {
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
        } else {
          std::fprintf(stderr, "qx-shell: the notification service did not take a notification (%s)\n",
                       error_text(error).c_str());
        }
        if (auto self = call->notifier.lock()) (*self)->sent(call->handle, id);
      },
      new Call{alive_, handle});
}

void Notifier::sent(Handle handle, std::uint32_t server_id) {
  auto it = shown_.find(handle);
  if (it == shown_.end()) return;
  // No id means the call failed; the entry goes without on_closed being run.
  if (server_id == 0) {
    shown_.erase(it);
    return;
  }
  it->second.server_id = server_id;
  // Carries out a close() that came before the id. For handle 5 and reply 42, close(5) now finds
  // 42, asks the service to close it and erases the entry.
  if (it->second.close_when_shown) close(handle);
}

void Notifier::close(Handle handle) {
  auto it = shown_.find(handle);
  if (it == shown_.end()) return;
  if (it->second.server_id == 0) {
    // Without a bus the notice is still queued and is simply taken out. With one, Notify is
    // already on its way and there is no id to close by, so the wish is noted for sent().
    if (!bus_) {
      std::erase_if(before_bus_, [handle](const auto& entry) { return entry.first == handle; });
      shown_.erase(it);
    } else {
      it->second.close_when_shown = true;
    }
    return;
  }
  g_dbus_connection_call(bus_.get(), SERVICE, PATH, INTERFACE, "CloseNotification",
                         g_variant_new("(u)", it->second.server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  // With the entry gone, the NotificationClosed signal that answers this finds nothing, so
  // on_closed does not run for a close asked for here.
  shown_.erase(it);
}

// Null for an id not in shown_, such as another application's notification; handle is then left
// untouched. The pointer holds only until the entry is erased.
Notifier::Shown* Notifier::by_server_id(std::uint32_t id, Handle* handle) {
  for (auto& [h, shown] : shown_) {
    if (shown.server_id == id) {
      *handle = h;
      return &shown;
    }
  }
  return nullptr;
}

void Notifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                         GVariant* parameters, gpointer self) {
  static_cast<Notifier*>(self)->signal(name, parameters);
}

void Notifier::signal(const gchar* name, GVariant* parameters) {
  Handle handle = 0;
  if (g_strcmp0(name, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const gchar* action = nullptr;
    // The action string is borrowed from parameters and not copied, so it lives only as long as
    // they do.
    g_variant_get(parameters, "(u&s)", &id, &action);
    Shown* shown = by_server_id(id, &handle);
    // Copied: the handler may close the notification.
    if (shown && shown->on_action) {
      OnAction on_action = shown->on_action;
      on_action(action);
    }
  } else if (g_strcmp0(name, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    Shown* shown = by_server_id(id, &handle);
    if (!shown) return;
    // The callback is moved out and the entry erased before it runs, so a handler that calls
    // close() on this handle or shows a new notification meets settled state.
    OnClosed on_closed = std::move(shown->on_closed);
    shown_.erase(handle);
    if (on_closed) on_closed();
  }
}

}  // namespace shell::gtk
