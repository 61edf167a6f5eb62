/*
 * Routes a page's built-in command to the code of its group, and holds the helpers those groups
 * share. run_builtin() first asks offers(), then picks the group by name; false goes back to the
 * caller when nothing implements the operation. A group can read its arguments with object_args()
 * and string_arg(), find its window with target_window(), and pass the outcome to answer(), which
 * settles the call's responder.
 */
#include "builtins.hpp"

#include "builtin_groups.hpp"
#include "gtk_app.hpp"
#include "shell_backend/builtin_groups.hpp"

namespace shell::gtk {

bool run_builtin(GtkShellApp& app, std::string_view group, std::string_view operation, Invocation& call) {
  // Only what the group table offers pages.
  if (!offers(group, operation)) return false;
  if (group == "window") return builtin::run_window(app, operation, call);
  if (group == "webview") return builtin::run_webview(app, operation, call);
  if (group == "app") return builtin::run_app(app, operation, call);
  if (group == "path") return builtin::run_path(app, operation, call);
  if (group == "event") return builtin::run_event(app, operation, call);
  // menu, tray, image and resources are not offered to pages.
  return false;
}

namespace builtin {

// Null arguments become an empty object, so a command called without any can look up its keys as
// usual.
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

// The window is the caller's own unless `label` names another; a null `label` counts as absent.
// From window `main`, {} gives `main` and {"label": "about"} gives `about`.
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

// Moves the value or error out of `result`, and settles the responder once.
void answer(const Invocation& call, Result<nlohmann::json> result) {
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(std::move(result.error()));
  }
}

}  // namespace builtin
}  // namespace shell::gtk
