#!/usr/bin/python3
"""A stand-in for the desktop portal's network monitor on the test's private
session bus, so a test can say when the network goes away and comes back.

GLib's network monitor asks the portal (when GTK_USE_PORTAL=1) for the
network's state and listens for its "changed" signal. Proxy look-ups, which
GLib then also sends to the portal, are answered "direct://".

Control it over the same bus: method SetAvailable(b) on
/org/freedesktop/portal/desktop, interface org.example.FakePortal; Asked()
tells how many times the network's state was asked for since then.
Prints "ready" once the name is owned.
"""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" direction="out"/></method>
    <method name="GetMetered"><arg type="b" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" direction="out"/></method>
    <method name="GetStatus"><arg type="a{sv}" direction="out"/></method>
    <method name="CanReach"><arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="b" direction="out"/></method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.example.FakePortal">
    <method name="SetAvailable"><arg type="b" direction="in"/></method>
    <method name="Asked"><arg type="u" direction="out"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
state = {"available": True, "asked": 0}


def on_call(connection, sender, path, interface, method, params, invocation):
    available = state["available"]
    if method in ("GetAvailable", "GetConnectivity", "GetStatus"):
        state["asked"] += 1
    if method == "GetAvailable":
        invocation.return_value(GLib.Variant("(b)", (available,)))
    elif method == "GetMetered":
        invocation.return_value(GLib.Variant("(b)", (False,)))
    elif method == "GetConnectivity":
        invocation.return_value(GLib.Variant("(u)", (4 if available else 1,)))
    elif method == "GetStatus":
        invocation.return_value(GLib.Variant("(a{sv})", ({
            "available": GLib.Variant("b", available), "metered": GLib.Variant("b", False),
            "connectivity": GLib.Variant("u", 4 if available else 1)},)))
    elif method == "CanReach":
        invocation.return_value(GLib.Variant("(b)", (available,)))
    elif method == "Lookup":
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
    elif method == "SetAvailable":
        state["available"] = params.unpack()[0]
        state["asked"] = 0
        invocation.return_value(None)
        connection.emit_signal(None, PATH, "org.freedesktop.portal.NetworkMonitor", "changed", None)
    elif method == "Asked":
        invocation.return_value(GLib.Variant("(u)", (state["asked"],)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", 3 if interface.endswith("NetworkMonitor") else 1)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, on_get, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
