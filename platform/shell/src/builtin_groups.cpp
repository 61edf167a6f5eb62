/*
 * Holds the tables of built-in operations and generates the page script that calls them. The same
 * tables feed both sides: offers tells the native side which operations exist, and js_list writes
 * the window, webview and app names into the script. The path and event helpers are written by
 * hand, so a change to their tables needs a matching change in the script text. bridge_script
 * inserts the result where `api` and `invoke` are in scope, before the plugins' scripts run and
 * before `api` is frozen.
 */
#include "shell_backend/builtin_groups.hpp"

#include <array>

namespace shell {
namespace {

// Every group's operations. window, webview and app get a plain helper per
// operation on the page's global object (`api.window.title()`); path and
// event get hand-written ones below.
constexpr std::array<std::string_view, 30> WINDOW_OPERATIONS = {
    "get_all_windows", "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point",
    "cursor_position", "inner_position",     "outer_position",  "inner_size",      "outer_size",
    "scale_factor",    "theme",              "title",           "is_always_on_top", "is_closable",
    "is_decorated",    "is_enabled",         "is_focused",      "is_fullscreen",   "is_maximizable",
    "is_maximized",    "is_minimizable",     "is_minimized",    "is_resizable",    "is_visible",
    "close",           "hide",               "show",            "set_focus",       "toggle_maximize",
};
// The sizes are written out: a name too many does not compile, but a name too few leaves an empty
// entry that would be offered and listed like the others.
constexpr std::array<std::string_view, 5> WEBVIEW_OPERATIONS = {
    "create_webview_window", "get_all_webviews", "toggle_devtools", "position", "size",
};
constexpr std::array<std::string_view, 7> APP_OPERATIONS = {
    "name", "version", "identifier", "shell_version", "bundle_type", "register_listener", "remove_listener",
};

// Gives ['position', 'size'] for those two names. Nothing is escaped, so a name must not contain a
// quote or a backslash.
template <std::size_t N>
std::string js_list(const std::array<std::string_view, N>& names) {
  std::string out = "[";
  for (const auto name : names) {
    // Only the opening bracket is there before the first name, so a length above 1 means a
    // separator is due.
    if (out.size() > 1) out += ", ";
    out += "'";
    out += name;
    out += "'";
  }
  return out + "]";
}

constexpr std::array<std::string_view, 8> PATH_OPERATIONS = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::array<std::string_view, 4> EVENT_OPERATIONS = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<BuiltinGroup, 5> GROUPS = {{
    {"window", WINDOW_OPERATIONS},
    {"webview", WEBVIEW_OPERATIONS},
    {"app", APP_OPERATIONS},
    {"path", PATH_OPERATIONS},
    {"event", EVENT_OPERATIONS},
}};

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the life of the
// program.
std::span<const BuiltinGroup> builtin_groups() { return GROUPS; }

// Compares exactly, case included. An unknown group and an unknown operation both give false.
bool offers(std::string_view group, std::string_view operation) {
  for (const BuiltinGroup& g : GROUPS) {
    if (g.name != group) continue;
    for (const std::string_view op : g.operations)
      if (op == operation) return true;
    return false;
  }
  return false;
}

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
  // These three lists come from the tables, so an operation added there gets its page helper
  // without any change here.
  s += "    api.window = group('window', " + js_list(WINDOW_OPERATIONS) + ");\n";
  s += "    api.webview = group('webview', " + js_list(WEBVIEW_OPERATIONS) + ");\n";
  s += "    api.app = group('app', " + js_list(APP_OPERATIONS) + ");\n";
  // In `listen`, an entry's id stays null until the shell answers, and `_dispatch` matches by
  // event name, so a handler may run with a null id in the meantime. If the shell refuses, the
  // entry is removed and the error passed on. `_dispatch` walks a copy, so handlers may add or
  // remove entries while it runs, and it rethrows a handler's error from a timer so that the
  // remaining handlers still run. A missing payload becomes null because JSON would drop an
  // undefined field.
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

}  // namespace shell
