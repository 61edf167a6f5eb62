// Windows come back where the user left them: each label's size, maximised
// state and, on X11 (Wayland does not let applications place windows), its
// position, in a small state file under the user's state folder. Read once,
// before the first window; written on a worker when a window closes and on
// the main thread at the application's end, when nothing is drawn any more.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"
#include "window_record.hpp"
// Last: X11's headers define macros (None, Status) that the others use as names.
#include <gdk/gdkx.h>

namespace shell::gtk {

struct WindowMemory {
  WindowMemory(std::string state_folder, std::string state_path)
      : folder(std::move(state_folder)),
        path(std::move(state_path)),
        writer([this](const std::string& text) {
          // A state folder that cannot be made or written leaves the places
          // unremembered; the application works as before.
          g_mkdir_with_parents(folder.c_str(), 0700);
          // A temporary file renamed over the old one: a reader sees the old
          // text or the new, never part of it.
          g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
        }) {}

  WindowPlaces places;  // main thread
  const std::string folder;
  const std::string path;
  PlacesWriter writer;
};

namespace {

bool positions_apply() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

std::vector<ScreenRect> monitor_areas() {
  std::vector<ScreenRect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back(ScreenRect{area.x, area.y, area.width, area.height});
    // The primary monitor first: a lost window comes back there.
    if (monitor == primary) std::swap(areas.front(), areas.back());
  }
  return areas;
}

}  // namespace

struct WindowMemoryCallbacks {
  static GtkBackend::Window& of(gpointer data) { return *static_cast<GtkBackend::Window*>(data); }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    GtkBackend::Window& window = of(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    const auto state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    // The size to come back to is the one the user gave, not the screen's.
    if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0)
      return FALSE;
    gtk_window_get_size(GTK_WINDOW(widget), &window.place.width, &window.place.height);
    if (positions_apply()) {
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
      window.place.x = x;
      window.place.y = y;
    }
    window.place_known = true;
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    of(data).place.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }
};

void GtkBackend::restore_place(Window& window, const WindowSpec& spec) {
  if (!memory_) {
    GCharPtr folder(g_build_filename(g_get_user_state_dir(), std::string(PLACES_FOLDER).c_str(), nullptr));
    GCharPtr path(g_build_filename(folder.get(), std::string(PLACES_FILE).c_str(), nullptr));
    memory_ = std::make_shared<WindowMemory>(folder.get(), path.get());
    // A few kilobytes; missing or unreadable is the same as empty.
    gchar* text = nullptr;
    gsize length = 0;
    if (g_file_get_contents(memory_->path.c_str(), &text, &length, nullptr)) {
      GCharPtr owned(text);
      memory_->places = WindowPlaces::parse(std::string_view(text, length));
    }
  }
  WindowMemory& memory = *memory_;

  // Windows of a fixed size keep it.
  if (!spec.resizable) return;
  window.remember_place = true;
  window.place.width = spec.inner_size.width;
  window.place.height = spec.inner_size.height;
  g_signal_connect(window.window, "configure-event", G_CALLBACK(WindowMemoryCallbacks::on_configure), &window);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(WindowMemoryCallbacks::on_state), &window);

  auto saved = memory.places.place_for(window.label);
  if (!saved) return;
  const int min_width = spec.min_inner_size ? spec.min_inner_size->width : 1;
  const int min_height = spec.min_inner_size ? spec.min_inner_size->height : 1;
  if (!positions_apply()) saved->x = saved->y = std::nullopt;
  const WindowPlace place = fit_to_screen(*saved, min_width, min_height, monitor_areas());
  window.place = place;
  gtk_window_set_default_size(GTK_WINDOW(window.window), place.width, place.height);
  if (place.x && place.y) {
    gtk_window_set_position(GTK_WINDOW(window.window), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(window.window), *place.x, *place.y);
  }
  if (place.maximized) gtk_window_maximize(GTK_WINDOW(window.window));
}

void GtkBackend::keep_place(Window& window) {
  if (!memory_ || !window.remember_place || !window.place_known) return;
  memory_->places.remember(window.label, window.place);
  // At the end every window closes at once: one write, in save_places.
  if (events_->exiting()) return;
  const std::uint64_t generation = memory_->writer.next();
  events_->spawn([memory = memory_, generation, text = memory_->places.serialize()] {
    memory->writer.write(generation, text);
  });
}

void GtkBackend::save_places() {
  if (!memory_) return;
  for (const auto& [label, window] : windows_) keep_place(*window);
  // The process ends right after this: written here, not on a worker.
  memory_->writer.write(memory_->writer.next(), memory_->places.serialize());
}

}  // namespace shell::gtk
