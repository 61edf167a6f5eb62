// The built-in groups that need no platform: `app` (the application's
// identity, the shell's version, how it was packaged, application-level
// listeners), `path` (lexical POSIX path operations and the user's standard
// folders) and `event` (pages listen to named events and receive what other
// pages, or the shell, emit). Main thread.

#include <filesystem>
#include <vector>

#include "shell_core/builtin_args.hpp"
#include "shell_core/core_app.hpp"
#include "shell_core/path_ops.hpp"

#ifndef QX_SHELL_VERSION
#error "QX_SHELL_VERSION must be defined by the build"
#endif
#ifndef QX_BUNDLE_TYPE
#define QX_BUNDLE_TYPE ""
#endif

namespace shell {

using nlohmann::json;

// ---- shared argument helpers ------------------------------------------------------

namespace builtin {

// Gives back a copy of the call's JSON object. A null argument becomes an empty object, so a
// command without required arguments can be called with nothing.
Result<json> object_args(const Invocation& call) {
  const auto* value = std::get_if<json>(&call.args);
  if (!value) return fail(call.name + ": the arguments must be a JSON object, not bytes");
  if (value->is_null()) return json::object();
  if (!value->is_object()) return fail(call.name + ": the arguments must be a JSON object");
  return *value;
}

// A missing key and a value of another type give the same error. `args` must be a JSON object, as
// object_args ensures. An empty string passes, so a caller that needs more, like event_arg, checks
// it itself.
Result<std::string> string_arg(const json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return fail(std::string(command) + ": `" + std::string(key) + "` must be a string");
  return it->get<std::string>();
}

void answer(const Invocation& call, Result<json> result) {
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(std::move(result.error()));
  }
}

}  // namespace builtin

namespace {

using builtin::answer;
using builtin::object_args;
using builtin::string_arg;

// Runs `operation` with the call's object arguments and answers the call.
template <class F>
bool answer_with_args(Invocation& call, F&& operation) {
  // Arguments of the wrong kind are answered here and `operation` does not run. The result is true
  // on both paths, because a rejected call has been answered too. `operation` runs before this
  // returns, which lets the group methods capture their locals by reference.
  auto args = object_args(call);
  if (!args) {
    answer(call, fail(args.error()));
    return true;
  }
  answer(call, operation(*args));
  return true;
}

Result<std::vector<std::string>> string_list(const json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  const auto error = [&] {
    return fail(std::string(command) + ": `" + std::string(key) + "` must be an array of strings");
  };
  if (it == args.end() || !it->is_array()) return error();
  std::vector<std::string> out;
  // One element that is not a string fails the whole list, while an empty array is valid and gives
  // an empty list.
  for (const json& item : *it) {
    if (!item.is_string()) return error();
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Counted in bytes. The error text in event_arg repeats this number, so change both together.
constexpr std::size_t MAX_EVENT_NAME = 256;

// Compares ASCII ranges, so the locale has no say and the bytes of multi-byte UTF-8 characters are
// refused: `file:saved/1` passes, while a name with a space or an accented letter does not.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_EVENT_NAME) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '/' || c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_arg(const json& args, std::string_view command) {
  auto name = string_arg(args, "event", command);
  if (!name) return fail(name.error());
  if (!valid_event_name(*name))
    return fail(std::string(command) +
                ": event names hold 1 to 256 of the characters a-z, A-Z, 0-9, -, _, /, : and .");
  return name;
}

// Numbers parsed from JSON text count as unsigned when they are whole and not negative, so 7
// passes while -7, 7.0 and "7" are errors. Whether a listener has that id is left to the caller.
Result<std::uint64_t> listener_id(const json& args, const std::string& command) {
  const auto id = args.find("id");
  if (id == args.end() || !id->is_number_unsigned()) return fail(command + ": `id` must be a listener id");
  return id->get<std::uint64_t>();
}

}  // namespace

// ---- app ----------------------------------------------------------------------------

bool CoreApp::run_app_group(std::string_view operation, Invocation& call) {
  return answer_with_args(call, [&](const json& args) -> Result<json> {
    const Identity& identity = context_.config.identity;
    if (operation == "name") return json(identity.product_name);
    if (operation == "version") return json(identity.version);
    if (operation == "identifier") return json(identity.identifier);
    if (operation == "shell_version") return json(QX_SHELL_VERSION);
    if (operation == "bundle_type") {
      constexpr std::string_view bundle = QX_BUNDLE_TYPE;
      return bundle.empty() ? json(nullptr) : json(bundle);
    }
    if (operation == "register_listener") {
      auto event = string_arg(args, "event", call.name);
      if (!event) return fail(event.error());
      // Removing a listener does not turn the counter back, so a removed id is not handed out
      // again. The entry keeps the calling window's label next to the event name.
      const std::uint64_t id = next_app_listener_++;
      app_listeners_.emplace(id, AppListener{call.window_label, std::move(*event)});
      return json(id);
    }
    // remove_listener: an unknown or already removed id is not an error.
    auto id = listener_id(args, call.name);
    // Whatever operation was not matched above ends here, so a new one needs its own branch before
    // this point.
    if (!id) return fail(id.error());
    app_listeners_.erase(*id);
    return json(nullptr);
  });
}

// ---- path ---------------------------------------------------------------------------

bool CoreApp::run_path_group(std::string_view operation, Invocation& call) {
  return answer_with_args(call, [&](const json& args) -> Result<json> {
    const std::string& name = call.name;
    if (operation == "join" || operation == "resolve") {
      auto parts = string_list(args, "paths", name);
      if (!parts) return fail(parts.error());
      if (operation == "join") return json(paths::join(*parts));
      std::error_code error;
      // The error_code overload does not throw. If the working directory cannot be read, for
      // instance because it was deleted, relative paths resolve against `/`.
      const std::filesystem::path cwd = std::filesystem::current_path(error);
      return json(paths::resolve(*parts, error ? "/" : cwd.string()));
    }
    if (operation == "resolve_directory") {
      auto directory = string_arg(args, "directory", name);
      if (!directory) return fail(directory.error());
      // "app_*" folders are the user's folders plus the application's
      // identifier.
      static constexpr std::pair<std::string_view, UserFolder> APP_FOLDERS[] = {
          {"app_config", UserFolder::Config}, {"app_data", UserFolder::Data}, {"app_cache", UserFolder::Cache}};
      static constexpr std::pair<std::string_view, UserFolder> USER_FOLDERS[] = {
          {"home", UserFolder::Home},         {"config", UserFolder::Config},     {"data", UserFolder::Data},
          {"cache", UserFolder::Cache},       {"runtime", UserFolder::Runtime},   {"temp", UserFolder::Temp},
          {"desktop", UserFolder::Desktop},   {"document", UserFolder::Document}, {"download", UserFolder::Download},
          {"audio", UserFolder::Audio},       {"picture", UserFolder::Picture},   {"public", UserFolder::Public},
          {"template", UserFolder::Template}, {"video", UserFolder::Video}};
      // Two facts give two separate errors: `known` says that the name is in a table, `base` that
      // the user has such a folder. The tables share no name, so the second loop cannot overwrite
      // what the first found.
      std::optional<std::string> base;
      bool known = false;
      for (const auto& [app_name, folder] : APP_FOLDERS) {
        if (*directory != app_name) continue;
        known = true;
        // With a data folder of /home/u/.local/share and the identifier org.example.app,
        // `app_data` becomes /home/u/.local/share/org.example.app.
        if (auto path = backend_.user_folder(folder)) base = *path + "/" + context_.config.identity.identifier;
      }
      for (const auto& [user_name, folder] : USER_FOLDERS) {
        if (*directory != user_name) continue;
        known = true;
        base = backend_.user_folder(folder);
      }
      if (!known) return fail(name + ": unknown directory `" + *directory + "`");
      if (!base) return fail(name + ": the user has no " + *directory + " folder");
      std::string relative;
      // `path` may be left out, but when present it must be a relative string; a null is an error,
      // not an omission.
      if (args.contains("path")) {
        auto given = string_arg(args, "path", name);
        if (!given) return fail(given.error());
        if (paths::is_absolute(*given)) return fail(name + ": `path` must be relative to the directory");
        relative = std::move(*given);
      }
      const std::vector<std::string> parts = {std::move(*base), std::move(relative)};
      // The length test below keeps a result of just `/`, which would otherwise become empty.
      const std::string joined = paths::join(parts);
      // No trailing "/" on a directory result, whatever the path ended with.
      return json(joined.size() > 1 && joined.ends_with('/') ? joined.substr(0, joined.size() - 1) : joined);
    }
    auto path = string_arg(args, "path", name);
    if (!path) return fail(path.error());
    if (operation == "basename") {
      std::string ext;
      if (args.contains("ext")) {
        auto given = string_arg(args, "ext", name);
        if (!given) return fail(given.error());
        ext = std::move(*given);
      }
      return json(paths::basename(*path, ext));
    }
    if (operation == "dirname") return json(paths::dirname(*path));
    if (operation == "extname") return json(paths::extname(*path));
    if (operation == "is_absolute") return json(paths::is_absolute(*path));
    return json(paths::normalize(*path));  // normalize
  });
}

// ---- event --------------------------------------------------------------------------

void CoreApp::emit_event(std::string_view event, const json& payload, std::string_view source,
                         std::optional<std::string_view> target) {
  auto& windows = event_listeners_.by_window;
  // Built and serialised once, since the recipients get the same text. Bytes that are not valid
  // UTF-8 become replacement characters, where the default handler would throw.
  const json message = {{"event", event}, {"payload", payload}, {"source", source}};
  // ASCII-only JSON is a valid script literal whatever the payload holds.
  const std::string text = message.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
  for (auto it = windows.begin(); it != windows.end();) {
    // Listeners of a window that is gone are dropped here, at the next event, whatever its name.
    // Erasing invalidates `it`, so the loop goes on from the iterator that erase returns and skips
    // the increment at the end.
    if (!windows_.contains(it->first)) {
      it = windows.erase(it);
      continue;
    }
    // A window gets one message per event, however many listener ids it holds for it. A target
    // that is not listening gets nothing, without an error. The emitting window is not left out.
    const auto listening = it->second.find(event);
    if (listening != it->second.end() && !listening->second.empty() && (!target || *target == it->first)) {
      // Only to the window's current document, and only if it is a local
      // page; should another document have taken its place by the time the
      // message arrives, the backend drops it.
      const Document* document = host_.document(it->first);
      if (document && document->trust == DocumentTrust::Local) backend_.deliver_event(it->first, document->id, text);
    }
    ++it;
  }
}

bool CoreApp::run_event_group(std::string_view operation, Invocation& call) {
  return answer_with_args(call, [&](const json& args) -> Result<json> {
    auto event = event_arg(args, call.name);
    if (!event) return fail(event.error());
    auto& by_window = event_listeners_.by_window;
    if (operation == "listen") {
      // One counter serves all windows, so ids do not repeat between them. The lookups by []
      // create the window's and the event's entries on first use.
      const std::uint64_t id = event_listeners_.next_id++;
      by_window[call.window_label][*event].insert(id);
      return json(id);
    }
    if (operation == "unlisten") {
      auto id = listener_id(args, call.name);
      if (!id) return fail(id.error());
      // Unknown ids are fine: unlistening twice does no harm.
      if (auto window = by_window.find(call.window_label); window != by_window.end()) {
        // The search starts from the calling window's own entry, so an id registered by another
        // window is left alone, and the event must be the one the id was registered under. An
        // event's set goes once it is empty; the window's entry stays.
        if (auto ids = window->second.find(*event); ids != window->second.end()) {
          ids->second.erase(*id);
          if (ids->second.empty()) window->second.erase(ids);
        }
      }
      return json(nullptr);
    }
    // A missing payload is sent as null.
    const json payload = args.value("payload", json(nullptr));
    if (operation == "emit") {
      emit_event(*event, payload, call.window_label, std::nullopt);
      return json(nullptr);
    }
    auto target = string_arg(args, "target", call.name);
    if (!target) return fail(target.error());
    emit_event(*event, payload, call.window_label, *target);
    return json(nullptr);
  });
}

}  // namespace shell
