// The `path` group: lexical POSIX path operations (path_ops.hpp), and the
// user's standard folders for `resolve_directory`.

#include <glib.h>

#include <algorithm>
#include <vector>

#include "builtin_groups.hpp"
#include "gtk_app.hpp"
#include "shell_backend/path_ops.hpp"

namespace shell::gtk::builtin {
namespace {

using nlohmann::json;

// Stops at the first element that is not a string, so a caller gets the whole list or an error,
// not a shortened list. An empty array is accepted and gives an empty vector; what that means is
// left to the path operation.
Result<std::vector<std::string>> string_list(const json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  // One message serves the three failures below: key missing, value not an array, element not a
  // string. It captures by reference, so it may only be used while this call runs.
  const auto error = [&] { return fail(std::string(command) + ": `" + std::string(key) + "` must be an array of strings"); };
  if (it == args.end() || !it->is_array()) return error();
  std::vector<std::string> out;
  for (const json& item : *it) {
    if (!item.is_string()) return error();
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The folder a `directory` name stands for; "app_*" folders are the user's
// folders plus the application's identifier.
Result<std::string> base_directory(GtkShellApp& app, std::string_view name, std::string_view command) {
  // Used only by the "app_*" names below, which append it as one more path component.
  const std::string& identifier = app.context().config.identity.identifier;
  // GLib returns null for a user folder that is not configured, and building a std::string from
  // null is undefined, so that case becomes an error here. The returned text belongs to GLib: it
  // is copied and must not be freed.
  const auto special = [&](GUserDirectory which) -> Result<std::string> {
    const gchar* dir = g_get_user_special_dir(which);
    if (!dir) return fail(std::string(command) + ": the user has no " + std::string(name) + " folder");
    return std::string(dir);
  };
  // These GLib getters return strings that GLib owns, so each is copied into the result and none
  // is freed. "runtime" falls back to the cache folder when the session sets no XDG_RUNTIME_DIR.
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  // Only text is built, no folder is created: a config folder of /home/u/.config and the
  // identifier org.example.app give /home/u/.config/org.example.app.
  if (name == "app_config") return std::string(g_get_user_config_dir()) + "/" + identifier;
  if (name == "app_data") return std::string(g_get_user_data_dir()) + "/" + identifier;
  if (name == "app_cache") return std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  return fail(std::string(command) + ": unknown directory `" + std::string(name) + "`");
}

// Relies on `run_path` having checked the name against its list. The last return stands for
// "normalize" without testing for it, so a name added to that list without a branch here would be
// normalised instead of refused.
Result<json> path_operation(GtkShellApp& app, std::string_view operation, const Invocation& call, const json& args) {
  const std::string& name = call.name;
  if (operation == "join" || operation == "resolve") {
    auto parts = string_list(args, "paths", name);
    if (!parts) return fail(parts.error());
    if (operation == "join") return json(paths::join(*parts));
    // Unlike the folder getters above, this one returns newly allocated text, which the smart
    // pointer frees. It is read on each call, so "resolve" follows the working directory the
    // process has at that moment.
    const GCharPtr cwd(g_get_current_dir());
    return json(paths::resolve(*parts, cwd.get()));
  }
  if (operation == "resolve_directory") {
    auto directory = string_arg(args, "directory", name);
    if (!directory) return fail(directory.error());
    auto base = base_directory(app, *directory, name);
    if (!base) return fail(base.error());
    // Stays empty when no `path` is given, in which case the join below has only the base folder
    // to work with.
    std::string relative;
    if (args.contains("path")) {
      auto given = string_arg(args, "path", name);
      if (!given) return fail(given.error());
      // An absolute path is reported as an error, so it cannot be mistaken for one below the named
      // folder.
      if (paths::is_absolute(*given)) return fail(name + ": `path` must be relative to the directory");
      relative = std::move(*given);
    }
    const std::vector<std::string> parts = {std::move(*base), std::move(relative)};
    // The length test on the next statement keeps a lone "/" intact: "/home/u/docs/" loses its
    // last character, while "/" is returned as it is.
    const std::string joined = paths::join(parts);
    // No trailing "/" on a directory result, whatever the path ended with.
    return json(joined.size() > 1 && joined.ends_with('/') ? joined.substr(0, joined.size() - 1) : joined);
  }
  // The operations from here on share one required `path` argument, so it is checked once before
  // they branch.
  auto path = string_arg(args, "path", name);
  if (!path) return fail(path.error());
  if (operation == "basename") {
    // An absent `ext` is passed on as an empty string. An `ext` that is present but not a string,
    // null included, is an error.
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
}

}  // namespace

// The name is checked before the arguments are parsed, because false tells the caller that the
// call is still unanswered. Once the name matches, the call gets one answer, a value or an error,
// and the result is true.
bool run_path(GtkShellApp& app, std::string_view operation, Invocation& call) {
  static constexpr std::string_view OPERATIONS[] = {
      "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
  };
  if (std::find(std::begin(OPERATIONS), std::end(OPERATIONS), operation) == std::end(OPERATIONS)) return false;
  auto args = object_args(call);
  if (!args) {
    answer(call, fail(args.error()));
    return true;
  }
  answer(call, path_operation(app, operation, call, *args));
  return true;
}

}  // namespace shell::gtk::builtin
