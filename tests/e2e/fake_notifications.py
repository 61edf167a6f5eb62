#!/usr/bin/python3
"""A stand-in for the desktop's notification service
(org.freedesktop.Notifications) on the test's private session bus. It
writes every Notify call as one JSON line to stdout, after a first line
"ready" once the name is owned.

Control it over the same bus: on /org/freedesktop/Notifications, interface
org.example.FakeNotifications, Invoke(u id, s action) emits ActionInvoked
and Dismiss(u id) emits NotificationClosed (reason 2, dismissed by the user).
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.example.FakeNotifications">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"
state = {"next": 0}


def emit(connection, name, fmt, values):
    connection.emit_signal(None, PATH, IFACE, name, GLib.Variant(fmt, values))


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        state["next"] += 1
        # An image's pixels are told by their size only.
        told = {k: (f"{v[0]}x{v[1]}" if k == "image-data" else str(v)) for k, v in hints.items()}
        print(json.dumps({"method": "Notify", "id": state["next"], "app": app, "icon": icon, "summary": summary,
                          "body": body, "actions": actions, "hints": told}), flush=True)
        invocation.return_value(GLib.Variant("(u)", (state["next"],)))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        print(json.dumps({"method": "CloseNotification", "id": nid}), flush=True)
        invocation.return_value(None)
        emit(connection, "NotificationClosed", "(uu)", (nid, 3))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "test", "1", "1.2")))
    elif method == "Invoke":
        nid, action = params.unpack()
        invocation.return_value(None)
        emit(connection, "ActionInvoked", "(us)", (nid, action))
    elif method == "Dismiss":
        (nid,) = params.unpack()
        invocation.return_value(None)
        emit(connection, "NotificationClosed", "(uu)", (nid, 2))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
