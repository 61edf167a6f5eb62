// The `window` and `webview` built-in groups: the pages' window and monitor
// queries and requests. The core reads and checks the arguments, owns the
// window registry (closing, showing, focusing, listing and creating
// windows) and writes the answers; the backend measures and acts through
// `WindowQueries`. Main thread.

#include <functional>
#include <map>
#include <string>

#include "shell_core/builtin_args.hpp"
#include "shell_core/core_app.hpp"

namespace shell {
namespace {

using nlohmann::json;
using builtin::answer;
using builtin::object_args;
using builtin::string_arg;

json point(Point p) { return {{"x", p.x}, {"y", p.y}}; }
json size(Size s) { return {{"width", s.width}, {"height", s.height}}; }

// No monitor is answered as null, not as an error, and a monitor without a name keeps its "name"
// key with null in it.
json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name ? json(*monitor->name) : json(nullptr)},
          {"size", size(monitor->size)},
          {"position", point(monitor->position)},
          {"scaleFactor", monitor->scale_factor}};
}

// The right and bottom edges are outside. A monitor at x 0 with width 1920 covers 0 to 1919, so x
// 1920 belongs to the neighbour that starts there and not to both.
bool contains(const Monitor& monitor, Point p) {
  return p.x >= monitor.position.x && p.x < monitor.position.x + monitor.size.width && p.y >= monitor.position.y &&
         p.y < monitor.position.y + monitor.size.height;
}

// Applies in both directions, since a monitor left of or above the origin has negative
// coordinates. It is far inside the range of int, which the cast in int_arg relies on.
constexpr json::number_integer_t MAX_COORDINATE = 1'000'000;
constexpr int MAX_WINDOW_EDGE = 16384;

Result<int> int_arg(const json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  // A missing key, a null and a string all end here, and so does a number with a fraction part:
  // 3.0 is refused as well as 3.5.
  if (it == args.end() || !it->is_number_integer())
    return fail(std::string(command) + ": `" + std::string(key) + "` must be an integer");
  // Read in json's wide integer type and compared before narrowing, so 5000000000 is refused
  // instead of being cut down to some other int.
  const auto value = it->get<json::number_integer_t>();
  if (value < -MAX_COORDINATE || value > MAX_COORDINATE)
    return fail(std::string(command) + ": `" + std::string(key) + "` is out of range");
  return static_cast<int>(value);
}

bool is_web_address(std::string_view url) {
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme.starts_with("http://") || scheme.starts_with("https://");
}

// The window a call acts on: the one its `label` argument names, else the
// calling window.
Result<std::string> target_label(const CoreApp& core, const Invocation& call, const json& args) {
  std::string label = call.window_label;
  // A null `label` counts as left out, so the calling window is used; another type is an error and
  // does not fall back to the caller.
  if (const auto it = args.find("label"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return fail(call.name + ": `label` must be a string");
    label = it->get<std::string>();
  }
  // Checked for the calling window too, which may have closed while its call was on the way.
  if (!core.window_open(label)) return fail(call.name + ": window `" + label + "` not found");
  return label;
}

// What one operation answers, given the call and its object arguments.
using Operation = std::function<Result<json>(const Invocation& call, const json& args)>;

// Runs `operation` from `table`, with the call's object arguments; false
// when the table has no such operation.
bool run_table(const std::map<std::string_view, Operation, std::less<>>& table, std::string_view operation,
               Invocation& call) {
  // Looked up before the arguments are read, so for an unknown operation the call is left
  // unanswered and false tells the caller that the reply is still owed.
  const auto it = table.find(operation);
  if (it == table.end()) return false;
  auto args = object_args(call);
  if (!args) {
    // Bad arguments still return true: the operation exists and the call now has its answer, so
    // the caller must not send another.
    answer(call, fail(args.error()));
    return true;
  }
  answer(call, it->second(call, *args));
  return true;
}

}  // namespace

// Builds its table anew for each call and is done with it on return. The entries capture `this`
// and refer to locals of this call, so an Operation must not be stored or run later.
bool CoreApp::run_window_group(std::string_view operation, Invocation& call) {
  WindowQueries& platform = backend_;
  // The target's label, once it is known to be a window.
  const auto target = [this](const Invocation& c, const json& args) { return target_label(*this, c, args); };
  // An answer from the target window's geometry or state; a window the
  // backend no longer has is not found either.
  const auto geometry = [&, target](auto pick) -> Operation {
    // `target` and `pick` are copied into the Operation because `pick` is a parameter of the outer
    // lambda and is gone once that returns. `pick` chooses the field to answer with, which keeps
    // each table entry to one line.
    return [&, target, pick](const Invocation& c, const json& args) -> Result<json> {
      auto label = target(c, args);
      if (!label) return fail(label.error());
      const auto measured = platform.window_geometry(*label);
      if (!measured) return fail(c.name + ": window `" + *label + "` not found");
      return json(pick(*measured));
    };
  };
  const auto state = [&, target](auto pick) -> Operation {
    return [&, target, pick](const Invocation& c, const json& args) -> Result<json> {
      auto label = target(c, args);
      if (!label) return fail(label.error());
      // Asks the backend on each call, so the answer is the window's state at this moment and not
      // a remembered one.
      const auto found = platform.window_state(*label);
      if (!found) return fail(c.name + ": window `" + *label + "` not found");
      return json(pick(*found));
    };
  };
  // A request on the target window that answers null.
  const auto request = [target](auto act) -> Operation {
    return [target, act](const Invocation& c, const json& args) -> Result<json> {
      auto label = target(c, args);
      if (!label) return fail(label.error());
      // The error of `act` is passed on as it stands. Unlike the failed lookups above, it gets no
      // command name in front here.
      if (Result<> done = act(*label); !done) return fail(done.error());
      return json(nullptr);
    };
  };

  // The keys are views of string literals, which outlive the table, so no key text is copied when
  // it is built.
  const std::map<std::string_view, Operation, std::less<>> table = {
      {"get_all_windows", [this](const Invocation&, const json&) -> Result<json> { return json(labels()); }},
      {"available_monitors",
       [&](const Invocation&, const json&) -> Result<json> {
         // Starts as an array because a default json value is null: with no monitors the page gets
         // an empty list it can still loop over.
         json out = json::array();
         for (const Monitor& monitor : platform.monitors()) out.push_back(monitor_json(monitor));
         return out;
       }},
      {"current_monitor",
       [&, target](const Invocation& c, const json& args) -> Result<json> {
         auto label = target(c, args);
         if (!label) return fail(label.error());
         // The window must exist, but it need not be on a monitor: an empty result goes through
         // monitor_json and is answered as null.
         return monitor_json(platform.window_monitor(*label));
       }},
      {"primary_monitor",
       [&](const Invocation&, const json&) -> Result<json> { return monitor_json(platform.primary_monitor()); }},
      {"monitor_from_point",
       [&](const Invocation& c, const json& args) -> Result<json> {
         // `x` is settled before `y` is read, so when both are bad the reply names `x`.
         auto x = int_arg(args, "x", c.name);
         if (!x) return fail(x.error());
         auto y = int_arg(args, "y", c.name);
         if (!y) return fail(y.error());
         // A point on no monitor has none (not the nearest one).
         for (const Monitor& monitor : platform.monitors())
           if (contains(monitor, {*x, *y})) return monitor_json(monitor);
         // The page can tell this from a bad argument: a point in a gap between monitors is a
         // successful null, while a missing coordinate is a failure.
         return json(nullptr);
       }},
      {"cursor_position",
       [&](const Invocation& c, const json&) -> Result<json> {
         const auto at = platform.cursor_position();
         // A failure and not null, so a page that gets a reply can use its x and y without a
         // check.
         if (!at) return fail(c.name + ": there is no pointer device");
         return point(*at);
       }},
      {"inner_position", geometry([](const WindowGeometry& g) { return point(g.inner_position); })},
      {"outer_position", geometry([](const WindowGeometry& g) { return point(g.outer_position); })},
      {"inner_size", geometry([](const WindowGeometry& g) { return size(g.inner_size); })},
      {"outer_size", geometry([](const WindowGeometry& g) { return size(g.outer_size); })},
      {"scale_factor", geometry([](const WindowGeometry& g) { return json(g.scale_factor); })},
      {"theme",
       [&](const Invocation&, const json&) -> Result<json> {
         // Dark is the one theme tested for; whatever else the backend reports is answered as
         // "light".
         return json(platform.theme() == Theme::Dark ? "dark" : "light");
       }},
      {"title", state([](const WindowState& s) { return json(s.title); })},
      {"is_always_on_top", state([](const WindowState& s) { return json(s.always_on_top); })},
      {"is_closable", state([](const WindowState& s) { return json(s.closable); })},
      {"is_decorated", state([](const WindowState& s) { return json(s.decorated); })},
      {"is_enabled", state([](const WindowState& s) { return json(s.enabled); })},
      {"is_focused", state([](const WindowState& s) { return json(s.focused); })},
      {"is_fullscreen", state([](const WindowState& s) { return json(s.fullscreen); })},
      {"is_maximizable", state([](const WindowState& s) { return json(s.maximizable); })},
      {"is_maximized", state([](const WindowState& s) { return json(s.maximized); })},
      {"is_minimizable", state([](const WindowState& s) { return json(s.minimizable); })},
      {"is_minimized", state([](const WindowState& s) { return json(s.minimized); })},
      {"is_resizable", state([](const WindowState& s) { return json(s.resizable); })},
      {"is_visible", state([](const WindowState& s) { return json(s.visible); })},
      {"close", request([this](const std::string& label) -> Result<> {
         // Later, from the loop: the call's reply goes out first, and the
         // web view is not destroyed inside its own message signal.
         close_window_later(label);
         return {};
       })},
      {"hide", request([&](const std::string& label) -> Result<> {
         // Goes straight to the backend, while show, set_focus and close go through CoreApp's own
         // methods.
         platform.hide_window(label);
         return {};
       })},
      {"show", request([this](const std::string& label) { return show_window(label); })},
      {"set_focus", request([this](const std::string& label) { return focus_window(label); })},
      {"toggle_maximize", request([&](const std::string& label) -> Result<> {
         const auto found = platform.window_state(label);
         // Asked again although the label was already checked against the registry, because the
         // backend may have lost the window and `found` is read below.
         if (!found) return fail("window `" + label + "` not found");
         // Holds in both directions: a window that is maximized but not resizable is not restored
         // either.
         if (!found->resizable) return fail("window `" + label + "` is not resizable");
         // The new value is the opposite of the state just read, so two calls in a row bring the
         // window back, provided the backend has applied the first by then.
         platform.set_maximized(label, !found->maximized);
         return {};
       })},
  };
  // The run_table result is passed up unchanged, so false means that this group has no such
  // operation and nothing was answered.
  return run_table(table, operation, call);
}

// Web views are addressed by the label of their window, so target_label serves here as well. The
// table lives for one call, and its entries use `measured` by reference, so they must not outlast
// it.
bool CoreApp::run_webview_group(std::string_view operation, Invocation& call) {
  WindowQueries& platform = backend_;
  // Finds the target and measures it for `position` and `size`, which differ in the field they
  // take. Both ways to fail, an unknown label and a window the backend cannot measure, come back
  // as one error to pass on.
  const auto measured = [&](const Invocation& c, const json& args) -> Result<WindowGeometry> {
    auto label = target_label(*this, c, args);
    if (!label) return fail(label.error());
    auto geometry = platform.window_geometry(*label);
    if (!geometry) return fail(c.name + ": window `" + *label + "` not found");
    return *geometry;
  };

  const std::map<std::string_view, Operation, std::less<>> table = {
      {"get_all_webviews",
       [this](const Invocation&, const json&) -> Result<json> {
         // One web view per window, under the window's label.
         json out = json::array();
         for (const std::string& label : labels()) out.push_back({{"label", label}, {"windowLabel", label}});
         return out;
       }},
      {"position",
       [&](const Invocation& c, const json& args) -> Result<json> {
         auto geometry = measured(c, args);
         if (!geometry) return fail(geometry.error());
         return point(geometry->view_position);
       }},
      {"size",
       [&](const Invocation& c, const json& args) -> Result<json> {
         auto geometry = measured(c, args);
         if (!geometry) return fail(geometry.error());
         // The view's size is taken from the window's inner size, while its position has a field
         // of its own.
         return size(geometry->inner_size);
       }},
      {"toggle_devtools",
       [&](const Invocation& c, const json& args) -> Result<json> {
         auto label = target_label(*this, c, args);
         if (!label) return fail(label.error());
         if (!platform.toggle_devtools(*label))
           return fail("webview.toggle_devtools: the developer tools exist in debug builds only");
         return json(nullptr);
       }},
      {"create_webview_window",
       [this](const Invocation& c, const json& args) -> Result<json> {
         const std::string& name = c.name;
         auto label = string_arg(args, "label", name);
         if (!label) return fail(label.error());
         WindowSpec spec;
         spec.label = std::move(*label);
         // Presence is what counts, not the value: `url` given as null is still given, so together
         // with `path` it is refused. This differs from `label` in target_label, where null means
         // left out.
         const bool has_url = args.contains("url");
         const bool has_path = args.contains("path");
         if (has_url && has_path) return fail(name + ": give either `url` or `path`, not both");
         if (has_url) {
           auto url = string_arg(args, "url", name);
           if (!url) return fail(url.error());
           // Only web addresses: a window must not be pointed at local
           // files or script URLs.
           if (!is_web_address(*url)) return fail(name + ": `url` must be an http:// or https:// address");
           spec.content = ExternalUrl{std::move(*url)};
         } else {
           // With neither `url` nor `path` the window opens on this page. A `path` that is present
           // but not accepted by string_arg fails the call and does not fall back to it.
           std::string path = "index.html";
           if (has_path) {
             auto given = string_arg(args, "path", name);
             if (!given) return fail(given.error());
             path = std::move(*given);
           }
           spec.content = AppPage{std::move(path)};
         }
         // Read from `spec`, since the text of the local `label` was moved there above. A title in
         // the arguments replaces it.
         spec.title = spec.label;
         if (args.contains("title")) {
           auto title = string_arg(args, "title", name);
           if (!title) return fail(title.error());
           spec.title = std::move(*title);
         }
         // `edge` points into `spec`, so the loop writes the checked number straight to its field.
         // Width and height are independent: with only `width` given, the height keeps the value
         // WindowSpec starts with.
         for (const auto& [key, edge] :
              {std::pair{"width", &spec.inner_size.width}, {"height", &spec.inner_size.height}}) {
           if (!args.contains(key)) continue;
           const json& value = args.at(key);
           // The type test comes first because reading a number out of a string would throw. The
           // limits themselves are allowed: 1 and 16384 pass, 0 and 16385 do not.
           if (!value.is_number_integer() || value.get<json::number_integer_t>() < 1 ||
               value.get<json::number_integer_t>() > MAX_WINDOW_EDGE)
             return fail(name + ": `" + key + "` must be an integer from 1 to " + std::to_string(MAX_WINDOW_EDGE));
           *edge = static_cast<int>(value.get<json::number_integer_t>());
         }
         // Comes after the argument checks, so a call refused by one of them has created nothing.
         // An error from the creation itself becomes the reply.
         if (auto created = create_window_on_main(std::move(spec)); !created) return fail(created.error());
         return json(nullptr);
       }},
  };
  return run_table(table, operation, call);
}

}  // namespace shell
