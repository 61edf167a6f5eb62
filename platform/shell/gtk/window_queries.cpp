// The window and monitor queries and requests behind the `window` and
// `webview` groups. Sizes and positions are in logical pixels (GDK's
// application pixels), positions relative to the screen's top-left corner.

#include "gtk_backend.hpp"
#include "window_record.hpp"

namespace shell::gtk {
namespace {

// The geometry is in application pixels, so a 3840 pixel wide monitor at scale factor 2 gives a
// width of 1920. GDK may know no model for a monitor, and the name is then absent rather than
// empty.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  return {model ? std::optional<std::string>(model) : std::nullopt,
          {area.width, area.height},
          {area.x, area.y},
          gdk_monitor_get_scale_factor(monitor)};
}

// A toplevel has no GdkWindow until it is realized. Zero means no flag is set, so callers read
// such a window as not above, not fullscreen and not minimised.
GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

}  // namespace

std::optional<WindowGeometry> GtkBackend::window_geometry(std::string_view label) {
  Window* record = find(label);
  if (!record) return std::nullopt;
  GtkWindow* window = toplevel(*record);
  GtkWidget* view = GTK_WIDGET(record->view);
  WindowGeometry out;

  // Where the web view's top-left corner is inside its toplevel.
  int dx = 0;
  int dy = 0;
  // The translation fails while either widget is unrealized. The offset then counts as zero, as if
  // the view started at the window's own corner.
  if (!gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &dx, &dy)) dx = dy = 0;
  out.view_position = {dx, dy};

  // An unrealized view has no meaningful allocation yet, so the size the toplevel holds stands in
  // for it.
  if (gtk_widget_get_realized(view)) {
    out.inner_size = {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
  } else {
    gtk_window_get_size(window, &out.inner_size.width, &out.inner_size.height);
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(window, &x, &y);
  }
  // The window's origin plus the view's offset: with the origin at (100, 80) and the view 30
  // pixels down, the result is (100, 110).
  out.inner_position = {x + dx, y + dy};

  // The frame the window manager draws counts in the outer rectangle.
  if (gdk) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    out.outer_position = {frame.x, frame.y};
    out.outer_size = {frame.width, frame.height};
  } else {
    gtk_window_get_position(window, &out.outer_position.x, &out.outer_position.y);
    // Without a GdkWindow there is no frame to measure, so both sizes are equal.
    out.outer_size = out.inner_size;
  }
  out.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return out;
}

std::optional<WindowState> GtkBackend::window_state(std::string_view label) {
  Window* record = find(label);
  if (!record) return std::nullopt;
  GtkWindow* window = toplevel(*record);
  // Read once, so that the above, fullscreen and minimised answers come from the same snapshot.
  // The other fields come from GTK's own properties, which can be read before the window is
  // realized.
  const GdkWindowState flags = gdk_state(window);
  WindowState out;
  const gchar* title = gtk_window_get_title(window);
  out.title = title ? title : "";
  out.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  out.closable = gtk_window_get_deletable(window) != 0;
  out.decorated = gtk_window_get_decorated(window) != 0;
  out.enabled = gtk_widget_is_sensitive(GTK_WIDGET(window)) != 0;
  out.focused = gtk_window_is_active(window) != 0;
  out.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Window managers offer maximising for resizable windows only.
  out.resizable = gtk_window_get_resizable(window) != 0;
  out.maximizable = out.resizable;
  out.maximized = gtk_window_is_maximized(window) != 0;
  // Only the normal type hint counts as minimizable; a dialog or utility hint gives false.
  out.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  out.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  out.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != 0;
  return out;
}

std::vector<Monitor> GtkBackend::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> out;
  // The display is tested in the loop condition, so having no display gives an empty list.
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> GtkBackend::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  // GDK returns null when no monitor is designated as primary. That is reported as no answer, and
  // no other monitor is chosen in its place.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  return monitor_of(monitor);
}

std::optional<Monitor> GtkBackend::window_monitor(std::string_view label) {
  Window* record = find(label);
  // An unknown label and a window not yet realized both end in a null here and give the same empty
  // answer.
  GdkWindow* gdk = record ? gtk_widget_get_window(GTK_WIDGET(toplevel(*record))) : nullptr;
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  return monitor_of(monitor);
}

std::optional<Point> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  // Each step tolerates a null from the one before, so a missing display, seat or pointer device
  // ends in the single check below.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  Point at;
  gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  return at;
}

Theme GtkBackend::theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands back a newly allocated copy of the string. It has to be held until the
  // function returns, because theme_name only views it.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr owned(name);
  const std::string_view theme_name = name ? name : "";
  // Either sign is enough: the preference flag, or a dark variant in the theme's name.
  // "Adwaita-dark" is dark even with the flag off.
  const bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return dark ? Theme::Dark : Theme::Light;
}

void GtkBackend::hide_window(std::string_view label) {
  if (Window* record = find(label)) gtk_widget_hide(record->window);
}

void GtkBackend::set_maximized(std::string_view label, bool maximized) {
  Window* record = find(label);
  if (!record) return;
  if (maximized) {
    // This is a request to the window manager, so window_state may still report the old value
    // right after the call.
    gtk_window_maximize(toplevel(*record));
  } else {
    gtk_window_unmaximize(toplevel(*record));
  }
}

// The result tells whether this build has developer tools, not whether anything was toggled: an
// unknown label still gives true in a debug build.
bool GtkBackend::toggle_devtools(std::string_view label) {
#ifdef NDEBUG
  (void)label;
  return false;
#else
  Window* record = find(label);
  if (!record) return true;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(record->view);
  // The inspector has a web view of its own only while it is loaded, so a null here means it is
  // closed.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return true;
#endif
}

}  // namespace shell::gtk
