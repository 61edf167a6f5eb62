#pragma once
// Internals of the built-in command groups: one entry point per group and
// the argument helpers they share. Main thread only, like `run_builtin`.

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/invocation.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

class GtkShellApp;

namespace builtin {

// Each returns false when it does not implement `operation`; otherwise it has
// answered (or will answer) the call's responder.
bool run_window(GtkShellApp& app, std::string_view operation, Invocation& call);
bool run_webview(GtkShellApp& app, std::string_view operation, Invocation& call);
bool run_app(GtkShellApp& app, std::string_view operation, Invocation& call);
bool run_path(GtkShellApp& app, std::string_view operation, Invocation& call);
bool run_event(GtkShellApp& app, std::string_view operation, Invocation& call);

// The call's arguments as a JSON object; missing or null arguments count as
// {}. Bytes or any other JSON value are an error naming the command.
Result<nlohmann::json> object_args(const Invocation& call);

// A required string member, or an error "<command>: `<key>` must be a string".
Result<std::string> string_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

// The window a call acts on: the one its `label` argument names, else the
// calling window.
struct TargetWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};
Result<TargetWindow> target_window(GtkShellApp& app, const Invocation& call, const nlohmann::json& args);

// Answers the call with the value or the error text.
void answer(const Invocation& call, Result<nlohmann::json> result);

}  // namespace builtin
}  // namespace shell::gtk
