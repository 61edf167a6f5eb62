/*
 * Answers whether a window is the active toplevel by reading _NET_ACTIVE_WINDOW from the X11 root
 * window, and tells registered callbacks when that property changes. The first watcher on a
 * supporting display installs one filter on the root window; later watchers only join the shared
 * list the filter walks. Callbacks get no new value and have to ask wm_active() for it. Without
 * X11 support a query yields nothing and watching does nothing.
 */
#include "active_window.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

namespace shell::gtk {

namespace {

constexpr char ACTIVE_WINDOW[] = "_NET_ACTIVE_WINDOW";

std::vector<std::pair<ActiveChanged, gpointer>>& watchers() {
  static std::vector<std::pair<ActiveChanged, gpointer>> list;
  return list;
}

#ifdef GDK_WINDOWING_X11
bool wm_names_active(GdkDisplay* display) {
  return GDK_IS_X11_DISPLAY(display) &&
         gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                             gdk_atom_intern_static_string(ACTIVE_WINDOW));
}

// Sees the events of the root window, so other properties have to be filtered out by atom.
GdkFilterReturn on_root_event(GdkXEvent* raw, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(raw);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_x11_lookup_xdisplay(event->xproperty.display);
  if (!display || event->xproperty.atom != gdk_x11_get_xatom_by_name_for_display(display, ACTIVE_WINDOW))
    return GDK_FILTER_CONTINUE;
  // A copy: a watcher may unwatch (its window closing) meanwhile.
  const auto now = watchers();
  for (const auto& [changed, data] : now) {
    // The list is read afresh for each entry: if the first of two watchers removes the second, the
    // second's data may be gone and it is skipped. A watcher added meanwhile waits for the next
    // change.
    const auto& current = watchers();
    if (std::ranges::find(current, std::pair{changed, data}) != current.end()) changed(data);
  }
  return GDK_FILTER_CONTINUE;
}
#endif

}  // namespace

std::optional<bool> wm_active(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (!window) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  if (!wm_names_active(display)) return std::nullopt;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  // Xlib's default error handler ends the process, so a failing request is trapped and becomes "no
  // answer".
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, gdk_x11_get_default_root_xwindow(),
                                        gdk_x11_get_xatom_by_name_for_display(display, ACTIVE_WINDOW), 0, 1,
                                        False, XA_WINDOW, &type, &format, &count, &after, &value);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<bool> active;
  // Xlib hands out format 32 items as longs, also where a long has 64 bits, so the value can be
  // read as a Window.
  if (!failed && type == XA_WINDOW && format == 32 && count == 1 && value)
    active = *reinterpret_cast<const Window*>(value) == GDK_WINDOW_XID(gdk_window_get_toplevel(window));
  if (value) XFree(value);
  return active;
#else
  static_cast<void>(window);
  return std::nullopt;
#endif
}

void watch_active_window(GdkDisplay* display, ActiveChanged changed, gpointer data) {
#ifdef GDK_WINDOWING_X11
  if (!display || !wm_names_active(display)) return;
  static bool filtering = false;
  if (!std::exchange(filtering, true)) {
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    // The present mask is kept and extended; replacing it would take away events GDK already
    // selected on the root.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, on_root_event, nullptr);
  }
  watchers().emplace_back(changed, data);
#else
  static_cast<void>(display);
  static_cast<void>(changed);
  static_cast<void>(data);
#endif
}

void unwatch_active_window(gpointer data) {
  // Removes each entry registered with this data, whatever its callback.
  std::erase_if(watchers(), [data](const auto& watcher) { return watcher.second == data; });
}

}  // namespace shell::gtk
