#pragma once
// The window manager's word on which toplevel is active (on X11, EWMH's
// _NET_ACTIVE_WINDOW). A window that grabs the keyboard cannot go by its
// focus events alone: on X11 the grab itself moves the focus as GDK reports
// it (out and in again with each grab and ungrab, when the focus sits
// outside the window), and the focus leaving while the grab holds is not
// reported at all. Main thread only.

#include <gdk/gdk.h>

#include <optional>

namespace shell::gtk {

// Whether `window` is the active toplevel; nothing where the window manager
// does not say (Wayland, a window manager without EWMH).
[[nodiscard]] std::optional<bool> wm_active(GdkWindow* window);

// Calls `changed(data)` whenever the window manager names another active
// toplevel, until `unwatch_active_window` with the same `data`. Never where
// the window manager does not say.
using ActiveChanged = void (*)(gpointer data);
void watch_active_window(GdkDisplay* display, ActiveChanged changed, gpointer data);
void unwatch_active_window(gpointer data);

}  // namespace shell::gtk
