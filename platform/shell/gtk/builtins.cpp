#include "builtins.hpp"

#include <array>

#include "builtin_groups.hpp"
#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

// The operations that get a plain helper on the page's global object
// (`api.window.title()`); `path` and `event` get hand-written ones below.
constexpr std::array<std::string_view, 30> WINDOW_OPERATIONS = {
    "get_all_windows", "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point",
    "cursor_position", "inner_position",     "outer_position",  "inner_size",      "outer_size",
    "scale_factor",    "theme",              "title",           "is_always_on_top", "is_closable",
    "is_decorated",    "is_enabled",         "is_focused",      "is_fullscreen",   "is_maximizable",
    "is_maximized",    "is_minimizable",     "is_minimized",    "is_resizable",    "is_visible",
    "close",           "hide",               "show",            "set_focus",       "toggle_maximize",
};
constexpr std::array<std::string_view, 5> WEBVIEW_OPERATIONS = {
    "create_webview_window", "get_all_webviews", "toggle_devtools", "position", "size",
};
constexpr std::array<std::string_view, 7> APP_OPERATIONS = {
    "name", "version", "identifier", "shell_version", "bundle_type", "register_listener", "remove_listener",
};

template <std::size_t N>
std::string js_list(const std::array<std::string_view, N>& names) {
  std::string out = "[";
  for (const auto name : names) {
    if (out.size() > 1) out += ", ";
    out += "'";
    out += name;
    out += "'";
  }
  return out + "]";
}

}  // namespace

std::string builtin_script() {
  std::string s;
  s += "  (function () {\n";
  s += R"JS(    // A string argument names the target window: api.window.title('main').
    const argsOf = (args) => (typeof args === 'string' ? { label: args } : args === undefined ? {} : args);
    const group = (name, operations) => {
      const out = {};
      for (const op of operations) out[op] = (args) => invoke(name + '.' + op, argsOf(args));
      return Object.freeze(out);
    };
)JS";
  s += "    api.window = group('window', " + js_list(WINDOW_OPERATIONS) + ");\n";
  s += "    api.webview = group('webview', " + js_list(WEBVIEW_OPERATIONS) + ");\n";
  s += "    api.app = group('app', " + js_list(APP_OPERATIONS) + ");\n";
  s += R"JS(    api.path = Object.freeze({
      basename: (path, ext) => invoke('path.basename', ext === undefined ? { path } : { path, ext }),
      dirname: (path) => invoke('path.dirname', { path }),
      extname: (path) => invoke('path.extname', { path }),
      is_absolute: (path) => invoke('path.is_absolute', { path }),
      join: (...paths) => invoke('path.join', { paths }),
      normalize: (path) => invoke('path.normalize', { path }),
      resolve: (...paths) => invoke('path.resolve', { paths }),
      resolve_directory: (directory, path) =>
        invoke('path.resolve_directory', path === undefined ? { directory } : { directory, path }),
    });
    // A handler is registered here before the shell hears of it, so an event
    // emitted while `listen` is still on its way is not lost.
    const entries = new Set();
    const payloadOf = (payload) => (payload === undefined ? null : payload);
    api.event = Object.freeze({
      listen(event, handler) {
        if (typeof handler !== 'function') return Promise.reject('event.listen: the handler must be a function');
        const entry = { event: String(event), handler, id: null };
        entries.add(entry);
        return invoke('event.listen', { event: entry.event }).then((id) => {
          entry.id = id;
          return () => {
            entries.delete(entry);
            return invoke('event.unlisten', { event: entry.event, id });
          };
        }, (error) => {
          entries.delete(entry);
          throw error;
        });
      },
      unlisten(event, id) {
        for (const entry of entries) if (entry.id === id) entries.delete(entry);
        return invoke('event.unlisten', { event: String(event), id });
      },
      emit: (event, payload) => invoke('event.emit', { event: String(event), payload: payloadOf(payload) }),
      emit_to: (target, event, payload) =>
        invoke('event.emit_to', { target: String(target), event: String(event), payload: payloadOf(payload) }),
      // Called by the shell to deliver {event, payload, source}.
      _dispatch(message) {
        for (const entry of Array.from(entries)) {
          if (entry.event !== message.event) continue;
          try {
            entry.handler({ event: message.event, payload: message.payload, source: message.source, id: entry.id });
          } catch (error) {
            setTimeout(() => { throw error; });
          }
        }
      },
    });
  })();
)JS";
  return s;
}

bool run_builtin(GtkShellApp& app, std::string_view group, std::string_view operation, Invocation& call) {
  if (group == "window") return builtin::run_window(app, operation, call);
  if (group == "webview") return builtin::run_webview(app, operation, call);
  if (group == "app") return builtin::run_app(app, operation, call);
  if (group == "path") return builtin::run_path(app, operation, call);
  if (group == "event") return builtin::run_event(app, operation, call);
  // menu, tray, image and resources are not offered to pages.
  return false;
}

namespace builtin {

Result<nlohmann::json> object_args(const Invocation& call) {
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  if (!json) return fail(call.name + ": the arguments must be a JSON object, not bytes");
  if (json->is_null()) return nlohmann::json::object();
  if (!json->is_object()) return fail(call.name + ": the arguments must be a JSON object");
  return *json;
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return fail(std::string(command) + ": `" + std::string(key) + "` must be a string");
  return it->get<std::string>();
}

Result<TargetWindow> target_window(GtkShellApp& app, const Invocation& call, const nlohmann::json& args) {
  std::string label = call.window_label;
  if (const auto it = args.find("label"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return fail(call.name + ": `label` must be a string");
    label = it->get<std::string>();
  }
  GtkShellApp::Window* window = app.find(label);
  if (!window) return fail(call.name + ": window `" + label + "` not found");
  return TargetWindow{label, GtkShellApp::toplevel(*window), GtkShellApp::web_view(*window)};
}

void answer(const Invocation& call, Result<nlohmann::json> result) {
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(std::move(result.error()));
  }
}

}  // namespace builtin
}  // namespace shell::gtk
