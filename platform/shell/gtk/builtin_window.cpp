// The `window` and `webview` groups. Sizes and positions are in logical
// pixels (GDK's application pixels), positions relative to the screen's
// top-left corner.

#include <cstring>
#include <functional>
#include <optional>

#include "builtin_window.hpp"
#include "gtk_backend.hpp"
#include "shell_backend/builtin_args.hpp"

namespace shell::gtk::builtin {
namespace {

using nlohmann::json;
using shell::builtin::answer;
using shell::builtin::object_args;
using shell::builtin::string_arg;

// The window a call acts on: the one its `label` argument names, else the
// calling window.
struct TargetWindow {
  // A copy of the label that was looked up, so operations can name the window in errors or pass it
  // to the core.
  std::string label;
  // Plain pointers that take no reference on the widgets. They are meant for use within the
  // operation that looked them up and should not be stored for later.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Turns the optional `label` into widgets. A missing or null label means the calling window; an
// empty string is a label like other strings and is looked up as such. The operations wrapped by
// `on_target` and `query` get their window from here.
Result<TargetWindow> target_window(GtkBackend& app, const Invocation& call, const json& args) {
  std::string label = call.window_label;
  if (const auto it = args.find("label"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return fail(call.name + ": `label` must be a string");
    label = it->get<std::string>();
  }
  GtkBackend::Window* window = app.find(label);
  // This also covers the default case: the calling window is looked up by label too, and its
  // absence gives an error instead of a null pointer.
  if (!window) return fail(call.name + ": window `" + label + "` not found");
  return TargetWindow{label, GtkBackend::toplevel(*window), GtkBackend::web_view(*window)};
}
using Operation = std::function<Result<json>(GtkBackend&, const Invocation&, const json& args)>;

// Each inner pair starts with a string, so the JSON library builds an object from the list and not
// an array of arrays: point(3, 4) is {"x":3,"y":4}.
json point(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

// Accepts null and answers JSON null, so callers can pass on a GDK lookup that found no monitor
// without testing it first.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // GDK may not know the model. The null is turned into JSON null below, since a JSON string
  // cannot be built from a null pointer.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size(area.width, area.height)},
          {"position", point(area.x, area.y)},
          {"scaleFactor", gdk_monitor_get_scale_factor(monitor)}};
}

// A toplevel that is not realized has no GdkWindow yet. It gets an empty state, so the flag
// queries built on this answer false for it.
GdkWindowState window_state(const TargetWindow& target) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(target.window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// Where the web view's top-left corner is inside its toplevel.
std::pair<int, int> view_offset(const TargetWindow& target) {
  int x = 0;
  int y = 0;
  // The translation fails while the widgets are not realized; the offset then counts as zero.
  // Otherwise, a web view below a 40-pixel bar gives (0, 40). `inner_position` adds this to the
  // window's origin, and the webview "position" operation returns it unchanged.
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(target.view), GTK_WIDGET(target.window), 0, 0, &x, &y))
    return {0, 0};
  return {x, y};
}

json inner_size(const TargetWindow& target) {
  // Before realization the web view's allocation is only GTK's placeholder, so the toplevel's size
  // is reported instead. Afterwards the view's own allocation is used, which leaves out bars that
  // share the window with it.
  if (gtk_widget_get_realized(GTK_WIDGET(target.view)))
    return size(gtk_widget_get_allocated_width(GTK_WIDGET(target.view)),
                gtk_widget_get_allocated_height(GTK_WIDGET(target.view)));
  int width = 0;
  int height = 0;
  gtk_window_get_size(target.window, &width, &height);
  return size(width, height);
}

// Adds the web view's offset to the screen position of the toplevel's GdkWindow: an origin of
// (100, 80) and an offset of (0, 40) give (100, 120).
json inner_position(const TargetWindow& target) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(target.window));
  int x = 0;
  int y = 0;
  if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    // Without a GdkWindow there is no origin to ask for, so GTK's own idea of the window's
    // position stands in.
    gtk_window_get_position(target.window, &x, &y);
  }
  const auto [dx, dy] = view_offset(target);
  return point(x + dx, y + dy);
}

// The frame the window manager draws counts in the outer rectangle.
std::optional<GdkRectangle> frame(const TargetWindow& target) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(target.window));
  // Empty until the toplevel is realized; "outer_position" and "outer_size" each have their own
  // fallback for that case.
  if (!gdk) return std::nullopt;
  GdkRectangle rect{};
  gdk_window_get_frame_extents(gdk, &rect);
  return rect;
}

// The answer comes from the GTK settings of the whole application, not from one window, which is
// why the "theme" operation takes no target. Without settings it is "light".
std::string theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // The theme name comes back as a copy that the caller must free. `owned` does so at the end of
  // the function, so it has to outlive `theme_name`, which only views the same text.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr owned(name);
  const std::string_view theme_name = name ? name : "";
  // Either sign is enough: the preference flag, or a theme name ending such as "Adwaita-dark" or
  // "Adwaita:dark".
  const bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return dark ? "dark" : "light";
}

// Only JSON integers pass: 5 is accepted, 5.0 and "5" are not. A missing key gives the same error
// as a wrong type.
Result<int> int_arg(const json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer())
    return fail(std::string(command) + ": `" + std::string(key) + "` must be an integer");
  const auto value = it->get<json::number_integer_t>();
  // Compared in the wide type before the cast to int, so narrowing cannot change the value.
  if (value < -1'000'000 || value > 1'000'000)
    return fail(std::string(command) + ": `" + std::string(key) + "` is out of range");
  return static_cast<int>(value);
}

// An operation on the call's target window.
template <class F>
Operation on_target(F f) {
  // `f` is captured by copy because the operation is stored in a static table and outlives this
  // call. The window is looked up on each call, and a failed lookup becomes the answer without
  // running `f`.
  return [f](GtkBackend& app, const Invocation& call, const json& args) -> Result<json> {
    auto target = target_window(app, call, args);
    if (!target) return fail(target.error());
    return f(app, *target, args);
  };
}

template <class F>
Operation query(F f) {
  // For operations that need only the window: the backend and the arguments are dropped, and the
  // plain JSON that `f` returns is wrapped as a success. Operations that can fail by themselves
  // use `on_target` directly.
  return on_target([f](GtkBackend&, const TargetWindow& target, const json&) -> Result<json> { return f(target); });
}

// Built on the first call and kept for the life of the process. The transparent comparator lets
// `run_table` search with a string_view without making a std::string.
const std::map<std::string, Operation, std::less<>>& window_operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"get_all_windows",
       [](GtkBackend& app, const Invocation&, const json&) -> Result<json> { return json(app.labels()); }},
      {"available_monitors",
       [](GtkBackend&, const Invocation&, const json&) -> Result<json> {
         GdkDisplay* display = gdk_display_get_default();
         json out = json::array();
         // The display is tested in the loop condition, so without a display the answer is an
         // empty array rather than an error.
         for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
           out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         return out;
       }},
      {"current_monitor", query([](const TargetWindow& t) -> json {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window));
         // A window that is not realized is on no monitor yet, and the answer is null.
         if (!gdk) return nullptr;
         return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
       })},
      {"primary_monitor",
       [](GtkBackend&, const Invocation&, const json&) -> Result<json> {
         GdkDisplay* display = gdk_display_get_default();
         // A display may have no primary monitor; `monitor_json` turns that null into JSON null,
         // the same answer as for no display.
         return display ? monitor_json(gdk_display_get_primary_monitor(display)) : json(nullptr);
       }},
      {"monitor_from_point",
       [](GtkBackend&, const Invocation& call, const json& args) -> Result<json> {
         // Both coordinates are required, and x is checked first, so a call lacking both is told
         // about x only.
         auto x = int_arg(args, "x", call.name);
         if (!x) return fail(x.error());
         auto y = int_arg(args, "y", call.name);
         if (!y) return fail(y.error());
         GdkDisplay* display = gdk_display_get_default();
         // GDK answers with the nearest monitor; a point on none has none.
         for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
           GdkMonitor* monitor = gdk_display_get_monitor(display, i);
           GdkRectangle area{};
           gdk_monitor_get_geometry(monitor, &area);
           // Left and top edges are inside, right and bottom edges are outside, so adjoining
           // monitors do not both claim a point: with a width of 1920 at x = 0, 1919 is inside and
           // 1920 belongs to the neighbour. Where monitors overlap, the first in GDK's order wins.
           if (*x >= area.x && *x < area.x + area.width && *y >= area.y && *y < area.y + area.height)
             return monitor_json(monitor);
         }
         return json(nullptr);
       }},
      {"cursor_position",
       [](GtkBackend&, const Invocation& call, const json&) -> Result<json> {
         GdkDisplay* display = gdk_display_get_default();
         // Each step is tried only if the one before gave something, so a missing display, seat or
         // pointer ends in the same error below.
         GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
         GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
         if (!pointer) return fail(call.name + ": there is no pointer device");
         int x = 0;
         int y = 0;
         gdk_device_get_position(pointer, nullptr, &x, &y);
         return point(x, y);
       }},
      {"inner_position", query([](const TargetWindow& t) -> json { return inner_position(t); })},
      {"outer_position", query([](const TargetWindow& t) -> json {
         // The frame includes the window manager's border and title bar. Without a GdkWindow the
         // position GTK keeps for the window is used.
         if (auto rect = frame(t)) return point(rect->x, rect->y);
         int x = 0;
         int y = 0;
         gtk_window_get_position(t.window, &x, &y);
         return point(x, y);
       })},
      {"inner_size", query([](const TargetWindow& t) -> json { return inner_size(t); })},
      {"outer_size", query([](const TargetWindow& t) -> json {
         // Until the window is realized no frame is known, so the outer size equals the inner
         // size.
         if (auto rect = frame(t)) return size(rect->width, rect->height);
         return inner_size(t);
       })},
      {"scale_factor",
       query([](const TargetWindow& t) -> json { return gtk_widget_get_scale_factor(GTK_WIDGET(t.window)); })},
      {"theme", [](GtkBackend&, const Invocation&, const json&) -> Result<json> { return theme(); }},
      {"title", query([](const TargetWindow& t) -> json {
         const gchar* title = gtk_window_get_title(t.window);
         // A window without a title gives an empty string, so the page gets a string in both
         // cases.
         return title ? title : "";
       })},
      {"is_always_on_top",
       query([](const TargetWindow& t) -> json { return (window_state(t) & GDK_WINDOW_STATE_ABOVE) != 0; })},
      {"is_closable", query([](const TargetWindow& t) -> json { return gtk_window_get_deletable(t.window) != 0; })},
      {"is_decorated", query([](const TargetWindow& t) -> json { return gtk_window_get_decorated(t.window) != 0; })},
      {"is_enabled",
       query([](const TargetWindow& t) -> json { return gtk_widget_is_sensitive(GTK_WIDGET(t.window)) != 0; })},
      {"is_focused", query([](const TargetWindow& t) -> json { return gtk_window_is_active(t.window) != 0; })},
      {"is_fullscreen",
       query([](const TargetWindow& t) -> json { return (window_state(t) & GDK_WINDOW_STATE_FULLSCREEN) != 0; })},
      // Window managers offer maximising for resizable windows only.
      {"is_maximizable", query([](const TargetWindow& t) -> json { return gtk_window_get_resizable(t.window) != 0; })},
      {"is_maximized", query([](const TargetWindow& t) -> json { return gtk_window_is_maximized(t.window) != 0; })},
      {"is_minimizable", query([](const TargetWindow& t) -> json {
         // Taken from the window's type hint, as no minimise setting is consulted: a normal window
         // answers true, a dialog or utility window false.
         return gtk_window_get_type_hint(t.window) == GDK_WINDOW_TYPE_HINT_NORMAL;
       })},
      {"is_minimized",
       query([](const TargetWindow& t) -> json { return (window_state(t) & GDK_WINDOW_STATE_ICONIFIED) != 0; })},
      {"is_resizable", query([](const TargetWindow& t) -> json { return gtk_window_get_resizable(t.window) != 0; })},
      {"is_visible",
       query([](const TargetWindow& t) -> json { return gtk_widget_get_visible(GTK_WIDGET(t.window)) != 0; })},
      {"close", on_target([](GtkBackend& app, const TargetWindow& t, const json&) -> Result<json> {
         // Later, from the loop: the call's reply goes out first, and the web
         // view is not destroyed inside its own message signal.
         app.core().close_window_later(t.label);
         return json(nullptr);
       })},
      {"hide", on_target([](GtkBackend&, const TargetWindow& t, const json&) -> Result<json> {
         // The window is only hidden, not destroyed, so its label stays valid and "show" can bring
         // it back.
         gtk_widget_hide(GTK_WIDGET(t.window));
         return json(nullptr);
       })},
      {"show", on_target([](GtkBackend& app, const TargetWindow& t, const json&) -> Result<json> {
         // Goes through the core instead of calling GTK here; an error from the core becomes the
         // call's error.
         if (auto shown = app.core().show_window(t.label); !shown) return fail(shown.error());
         return json(nullptr);
       })},
      {"set_focus", on_target([](GtkBackend& app, const TargetWindow& t, const json&) -> Result<json> {
         if (auto focused = app.core().focus_window(t.label); !focused) return fail(focused.error());
         return json(nullptr);
       })},
      {"toggle_maximize", on_target([](GtkBackend&, const TargetWindow& t, const json&) -> Result<json> {
         // The same condition that "is_maximizable" reports, so a window that answers false there
         // is refused here instead of being passed to the window manager.
         if (!gtk_window_get_resizable(t.window)) return fail("window `" + t.label + "` is not resizable");
         // Maximising is a request that the window manager carries out later. The reply therefore
         // means that it was asked for, and "is_maximized" called straight afterwards may still
         // give the old state.
         if (gtk_window_is_maximized(t.window)) {
           gtk_window_unmaximize(t.window);
         } else {
           gtk_window_maximize(t.window);
         }
         return json(nullptr);
       })},
  };
  return table;
}

// Upper limit for both width and height of a window that a page creates; the value itself is still
// allowed.
constexpr int MAX_WINDOW_EDGE = 16384;

// Not wrapped in `on_target`, because here `label` names the window to be made, not an existing
// one. The arguments are all checked while filling the spec, and the core is called last, so a bad
// argument leaves no half-made window behind.
Result<json> create_webview_window(GtkBackend& app, const Invocation& call, const json& args) {
  const std::string& name = call.name;
  auto label = string_arg(args, "label", name);
  if (!label) return fail(label.error());
  WindowSpec spec;
  spec.label = std::move(*label);
  const bool has_url = args.contains("url");
  const bool has_path = args.contains("path");
  // The test is for presence, so a null `url` beside a `path` is refused as well.
  if (has_url && has_path) return fail(name + ": give either `url` or `path`, not both");
  if (has_url) {
    auto url = string_arg(args, "url", name);
    if (!url) return fail(url.error());
    // Only web addresses: a window must not be pointed at local files or
    // script URLs.
    std::string lower = url->substr(0, 8);
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
      return fail(name + ": `url` must be an http:// or https:// address");
    spec.content = ExternalUrl{std::move(*url)};
  } else {
    // The page opened when the call gives neither `url` nor `path`.
    std::string path = "index.html";
    if (has_path) {
      auto given = string_arg(args, "path", name);
      if (!given) return fail(given.error());
      path = std::move(*given);
    }
    spec.content = AppPage{std::move(path)};
  }
  // The label is the default title and has to be set before the optional one replaces it. An empty
  // `title` counts as given and is kept.
  spec.title = spec.label;
  if (args.contains("title")) {
    auto title = string_arg(args, "title", name);
    if (!title) return fail(title.error());
    spec.title = std::move(*title);
  }
  // Pairs each argument name with the field it fills, so both edges share one check. An absent
  // edge keeps the value that WindowSpec starts with.
  for (const auto& [key, edge] : {std::pair{"width", &spec.inner_size.width}, {"height", &spec.inner_size.height}}) {
    if (!args.contains(key)) continue;
    const json& value = args.at(key);
    // The type test comes first because reading a number from a string or null would throw. So 1
    // and 16384 pass, while 0, 16385 and 640.0 are refused, and the later cast to int always fits.
    if (!value.is_number_integer() || value.get<json::number_integer_t>() < 1 ||
        value.get<json::number_integer_t>() > MAX_WINDOW_EDGE)
      return fail(name + ": `" + key + "` must be an integer from 1 to " + std::to_string(MAX_WINDOW_EDGE));
    *edge = static_cast<int>(value.get<json::number_integer_t>());
  }
  // The spec is moved from here and must not be used afterwards.
  if (auto created = app.core().create_window(std::move(spec)); !created) return fail(created.error());
  return json(nullptr);
}

const std::map<std::string, Operation, std::less<>>& webview_operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"get_all_webviews",
       [](GtkBackend& app, const Invocation&, const json&) -> Result<json> {
         // One web view per window, under the window's label.
         json out = json::array();
         // The same label goes into both members, so a page can use either one to address the
         // window or its view.
         for (const std::string& label : app.labels()) out.push_back({{"label", label}, {"windowLabel", label}});
         return out;
       }},
      {"position", query([](const TargetWindow& t) -> json {
         // Relative to the toplevel, unlike "inner_position" of the window group, which is
         // relative to the screen.
         const auto [x, y] = view_offset(t);
         return point(x, y);
       })},
      {"size", query([](const TargetWindow& t) -> json { return inner_size(t); })},
      {"create_webview_window", create_webview_window},
      {"toggle_devtools", on_target([](GtkBackend&, const TargetWindow& t, const json&) -> Result<json> {
#ifdef NDEBUG
         (void)t;
         // The target is still looked up first in this build, so an unknown `label` gets the "not
         // found" error and not this one.
         return fail("webview.toggle_devtools: the developer tools exist in debug builds only");
#else
         WebKitWebInspector* inspector = webkit_web_view_get_inspector(t.view);
         // The inspector has a view of its own only once it has been shown, so a null here means
         // closed and the call opens it.
         if (webkit_web_inspector_get_web_view(inspector)) {
           webkit_web_inspector_close(inspector);
         } else {
           webkit_web_inspector_show(inspector);
         }
         return json(nullptr);
#endif
       })},
  };
  return table;
}

// Shared by both groups. False means that the table has no such operation and the call is still
// unanswered, so the caller can deal with it; after a match the call is answered here and the
// result is true.
bool run_table(const std::map<std::string, Operation, std::less<>>& table, GtkBackend& app,
               std::string_view operation, Invocation& call) {
  const auto it = table.find(operation);
  if (it == table.end()) return false;
  // Parsed only after the name was found, so an unknown operation with malformed arguments counts
  // as unknown and not as an argument error.
  auto args = object_args(call);
  if (!args) {
    answer(call, fail(args.error()));
    return true;
  }
  // The operation runs to its end before the answer is sent, so one that affects the calling web
  // view must postpone that work, as "close" does.
  answer(call, it->second(app, call, *args));
  return true;
}

}  // namespace

// The table is the only list of names for this group: an operation added there can be called
// without a change here.
bool run_window(GtkBackend& app, std::string_view operation, Invocation& call) {
  return run_table(window_operations(), app, operation, call);
}

bool run_webview(GtkBackend& app, std::string_view operation, Invocation& call) {
  return run_table(webview_operations(), app, operation, call);
}

}  // namespace shell::gtk::builtin
