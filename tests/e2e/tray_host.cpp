// A stand-in tray host for the end-to-end tests: owns the StatusNotifierWatcher
// name on the session bus and accepts every item that registers, so that
// applications see their tray entry shown. Prints "ready" once it owns the
// name, then one line per registration; runs until terminated.

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>

#include <cstdio>

namespace {

constexpr const char* INTROSPECTION = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Prints "<method> <service>" for each registration.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  // Both methods take a single string, so one format serves them. The & borrows the text from
  // parameters, so it must not be freed here.
  g_variant_get(parameters, "(&s)", &service);
  std::printf("%s %s\n", method, service);
  // stdout is fully buffered when it is a pipe; without the flush a reader waiting for this line
  // would not see it yet.
  std::fflush(stdout);
  // A null value sends an empty reply, which matches methods without out arguments, and the call
  // gives up the invocation. Without a reply the registering application would wait until its call
  // times out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is the item list, which stays empty even after registrations, since on_call only
  // prints them.
  return g_variant_new_strv(nullptr, 0);
}

// The setter slot can be null because the introspection declares each property read-only.
const GDBusInterfaceVTable VTABLE = {on_call, on_property, nullptr, {}};

// GDBus calls this once connected but before it requests the name, so the object is already
// exported when clients see the name appear.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* node = static_cast<GDBusNodeInfo*>(data);
  GError* error = nullptr;
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &VTABLE, nullptr,
                                         nullptr, &error)) {
    std::fprintf(stderr, "tray-host: %s\n", error->message);
    g_error_free(error);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_lost, node, nullptr);
  // The signal arrives as a main loop callback, not in a raw signal handler, so quitting the loop
  // here is allowed and main goes on to its cleanup.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // on_bus reads the interface from node while the loop runs, so node is released only afterwards.
  g_dbus_node_info_unref(node);
  return 0;
}
