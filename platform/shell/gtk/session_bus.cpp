/*
 * Turns off GDBus's exit on close for a connection and has its loss reported on stderr, with a
 * mark on the connection object itself so that neither is set up twice.
 */
#include "session_bus.hpp"

#include <cstdio>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr char WATCHED[] = "qx-shell-bus-watched";

void on_closed(GDBusConnection*, gboolean remote_peer_vanished, GError* error, gpointer) {
  std::fprintf(stderr,
               "qx-shell: the session bus connection closed (%s); the windows keep working, desktop "
               "notifications are tried again on a new connection, the tray icon and launches from other "
               "processes stay unavailable until the application starts again\n",
               error ? error->message : (remote_peer_vanished ? "the bus went away" : "closed"));
}

}  // namespace

void keep_on_bus_loss(GDBusConnection* bus) {
  if (bus == nullptr || g_object_get_data(G_OBJECT(bus), WATCHED) != nullptr) return;
  // Only being non-null matters here. The mark goes with the object, so a new connection starts
  // without it and gets its own handler.
  g_object_set_data(G_OBJECT(bus), WATCHED, GINT_TO_POINTER(1));
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_signal_connect(bus, "closed", G_CALLBACK(on_closed), nullptr);
}

}  // namespace shell::gtk
