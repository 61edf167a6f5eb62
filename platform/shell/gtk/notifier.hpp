#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), spoken to directly
// over GDBus. Every call is asynchronous: the main thread never waits on the
// bus. Where no service answers, a notification is dropped (and said so on
// stderr). Titles and bodies are cut to a few lines before they are sent.
// When the bus connection is lost, the next notification connects again (or
// says in the log why it cannot). Main thread only.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"

namespace shell::gtk {

class Notifier {
 public:
  struct Notice {
    std::string title;
    std::string body;
    // (action id, label); "default" is a click on the notification itself.
    std::vector<std::pair<std::string, std::string>> actions;
  };
  // The id of the action the user chose.
  using OnAction = std::function<void(const std::string& action)>;
  // The notification went away (dismissed, expired or closed by us).
  using OnClosed = std::function<void()>;
  // Ours, valid from the moment `show` returns (before the service answers).
  using Handle = std::uint64_t;

  Notifier(std::string app_name, std::string desktop_entry);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The application's icon on every notification: `icon_name` when the
  // desktop's icon theme has it (the launcher is installed), else these
  // pixels (RGBA, 8 bits a channel, rows of `width` * 4 bytes).
  struct Icon {
    std::string icon_name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
  };
  void set_icon(Icon icon);

  Handle show(Notice notice, OnAction on_action, OnClosed on_closed = {});
  void close(Handle handle);

 private:
  struct Shown {
    std::uint32_t server_id = 0;  // 0 until the service has answered
    bool close_when_shown = false;
    OnAction on_action;
    OnClosed on_closed;
  };
  struct Pending;

  void connect();
  void connected(GDBusConnection* bus);
  void disconnect();
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self);
  void send(Handle handle, Notice notice);
  void sent(Handle handle, std::uint32_t server_id);
  void signal(const gchar* name, GVariant* parameters);
  Shown* by_server_id(std::uint32_t id, Handle* handle);

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                        GVariant* parameters, gpointer self);

  std::string app_name_;
  std::string desktop_entry_;
  Icon icon_;
  GObjectPtr<GDBusConnection> bus_;
  bool connecting_ = false;
  guint subscription_ = 0;
  gulong closed_handler_ = 0;
  Handle next_ = 1;
  std::map<Handle, Shown> shown_;
  std::vector<std::pair<Handle, Notice>> before_bus_;
  // Shared with calls in flight, so a reply after our end finds nobody.
  std::shared_ptr<Notifier*> alive_;
};

}  // namespace shell::gtk
