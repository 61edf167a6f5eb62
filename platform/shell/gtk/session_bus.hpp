#pragma once
// The session bus connection that GApplication, the notifications and the
// tray share. GDBus ends a process whose shared session bus connection
// closes (it raises SIGTERM); the application's windows do not need the bus,
// so losing it is logged and the application goes on. Main thread only.

#include <gio/gio.h>

namespace shell::gtk {

// Lets the process outlive the loss of `bus` and says in the log when it is
// lost, once per connection. Idempotent.
void keep_on_bus_loss(GDBusConnection* bus);

}  // namespace shell::gtk
