#!/usr/bin/python3
"""Another program the user types in: a GTK window titled by its first
argument with one entry. Every key press it receives is written to stdout as
one line (its key name), after a first line "ready <X server time>" once the
window is on screen; the time is what a launcher's startup id carries."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402

title = sys.argv[1] if len(sys.argv) > 1 else "Typing here"
window = Gtk.Window(title=title)
window.set_default_size(420, 120)
entry = Gtk.Entry()
window.add(entry)


def on_key(_widget, event):
    print(Gtk.accelerator_name(event.keyval, 0) or str(event.keyval), flush=True)
    return False


def on_mapped(_widget, _event):
    print("ready", GdkX11.x11_get_server_time(window.get_window()), flush=True)
    return False


window.connect("key-press-event", on_key)
window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
