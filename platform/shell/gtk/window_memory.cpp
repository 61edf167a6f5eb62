// Windows come back where the user left them: each label's size, maximised
// state and, on X11 (Wayland does not let applications place windows), its
// position, in a small state file under the user's state folder. Read once,
// on a thread of its own started before the first window (a file over
// PLACES_MAX_BYTES is not read); written on a worker when a window closes
// and on the main thread at the application's end, when nothing is drawn
// any more.

#define G_LOG_DOMAIN "qx-shell"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"
#include "main_loop.hpp"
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
  // Main thread: whether the file has been read; until then, the windows
  // opened meanwhile (their labels and least sizes) and no writes.
  bool read = false;
  struct Waiting {
    std::string label;
    int min_width = 1;
    int min_height = 1;
  };
  std::vector<Waiting> waiting;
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

// The file's text, or nothing (missing, unreadable, or larger than
// PLACES_MAX_BYTES). Any thread.
std::optional<std::string> read_places_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) > PLACES_MAX_BYTES) {
      g_debug("window places: the file is larger than %zu bytes; windows open at their defaults",
              PLACES_MAX_BYTES);
    } else {
      // One byte more than allowed tells a file that grew meanwhile.
      std::string buffer(PLACES_MAX_BYTES + 1, '\0');
      std::size_t length = 0;
      for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
        if (length == buffer.size()) break;
      }
      if (length <= PLACES_MAX_BYTES) {
        buffer.resize(length);
        text = std::move(buffer);
      }
    }
  }
  ::close(fd);
  return text;
}

void apply_place(GtkWindow* window, WindowPlace place, bool shown) {
  if (shown) {
    gtk_window_resize(window, place.width, place.height);
  } else {
    gtk_window_set_default_size(window, place.width, place.height);
  }
  if (place.x && place.y) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, *place.x, *place.y);
  }
  if (place.maximized) gtk_window_maximize(window);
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

void GtkBackend::read_places() {
  GCharPtr folder(g_build_filename(g_get_user_state_dir(), std::string(PLACES_FOLDER).c_str(), nullptr));
  GCharPtr path(g_build_filename(folder.get(), std::string(PLACES_FILE).c_str(), nullptr));
  memory_ = std::make_shared<WindowMemory>(folder.get(), path.get());
  // Missing, unreadable or too large is the same as empty. Its own thread:
  // the workers may not run yet, and the first window should not wait.
  std::thread([this, path = memory_->path] {
    const auto text = read_places_file(path);
    WindowPlaces places = text ? WindowPlaces::parse(*text) : WindowPlaces{};
    gtk::post_to_main([this, places = std::move(places)]() mutable { places_read(std::move(places)); });
  }).detach();
}

void GtkBackend::places_read(WindowPlaces places) {
  WindowMemory& memory = *memory_;
  // What windows closed meanwhile left is newer than the file.
  places.remember_all(memory.places);
  const bool changed = memory.places.size() > 0;
  memory.places = std::move(places);
  memory.read = true;
  g_debug("window places: read (%zu kept)", memory.places.size());
  for (const WindowMemory::Waiting& waiting : std::exchange(memory.waiting, {})) {
    Window* window = find(waiting.label);
    if (!window || !window->remember_place) continue;
    auto saved = memory.places.place_for(waiting.label);
    if (!saved) continue;
    if (!positions_apply()) saved->x = saved->y = std::nullopt;
    const WindowPlace place = fit_to_screen(*saved, waiting.min_width, waiting.min_height, monitor_areas());
    window->place = place;
    apply_place(GTK_WINDOW(window->window), place, gtk_widget_get_visible(window->window));
  }
  if (changed && !events_->exiting()) {
    const std::uint64_t generation = memory.writer.next();
    events_->spawn([memory = memory_, generation, text = memory.places.serialize()] {
      memory->writer.write(generation, text);
    });
  }
}

void GtkBackend::restore_place(Window& window, const WindowSpec& spec) {
  if (!memory_) return;
  WindowMemory& memory = *memory_;

  // Windows of a fixed size keep it.
  if (!spec.resizable) return;
  window.remember_place = true;
  window.place.width = spec.inner_size.width;
  window.place.height = spec.inner_size.height;
  g_signal_connect(window.window, "configure-event", G_CALLBACK(WindowMemoryCallbacks::on_configure), &window);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(WindowMemoryCallbacks::on_state), &window);

  const int min_width = spec.min_inner_size ? spec.min_inner_size->width : 1;
  const int min_height = spec.min_inner_size ? spec.min_inner_size->height : 1;
  if (!memory.read) {
    // At its defaults for now; in its place once the file is read.
    memory.waiting.push_back(WindowMemory::Waiting{window.label, min_width, min_height});
    return;
  }
  auto saved = memory.places.place_for(window.label);
  if (!saved) return;
  if (!positions_apply()) saved->x = saved->y = std::nullopt;
  const WindowPlace place = fit_to_screen(*saved, min_width, min_height, monitor_areas());
  window.place = place;
  apply_place(GTK_WINDOW(window.window), place, false);
}

void GtkBackend::keep_place(Window& window) {
  if (!memory_ || !window.remember_place || !window.place_known) return;
  memory_->places.remember(window.label, window.place);
  // At the end every window closes at once: one write, in save_places.
  // Before the file is read, written with it once it is.
  if (events_->exiting() || !memory_->read) return;
  const std::uint64_t generation = memory_->writer.next();
  events_->spawn([memory = memory_, generation, text = memory_->places.serialize()] {
    memory->writer.write(generation, text);
  });
}

void GtkBackend::save_places() {
  // Not read yet (the end came first, or the file is too large to): what
  // this run left is all there is to write only if it left anything.
  if (!memory_ || (!memory_->read && memory_->places.size() == 0)) return;
  for (const auto& [label, window] : windows_) keep_place(*window);
  // The process ends right after this: written here, not on a worker.
  memory_->writer.write(memory_->writer.next(), memory_->places.serialize());
}

}  // namespace shell::gtk
