/*
 * Lets a page ask for an address to be opened in a desktop program. The plugin's handler takes the
 * operation `open`, which reads the address, puts it to open_refusal and then hands it to the
 * DesktopOpen callback; the page's answer waits for that callback's report.
 */
#include "shell_backend/desktop_open.hpp"

#include <utility>

#include "shell_core/open_scope.hpp"
#include "shell_backend/page_scripts.hpp"

namespace shell {
namespace {

void open(const DesktopOpen& desktop, Invocation& call) {
  const auto* args = std::get_if<nlohmann::json>(&call.args);
  const nlohmann::json* address = nullptr;
  if (args && args->is_object()) {
    // The first key present decides: if `path` holds a number, the call is rejected even when
    // `url` holds a string.
    for (const char* key : {"path", "url"}) {
      if (auto it = args->find(key); it != args->end()) {
        address = &*it;
        break;
      }
    }
  }
  if (!address || !address->is_string())
    return call.responder.reject("shell.open: expected {path: <address>} with the address as a string");
  const std::string& text = address->get_ref<const std::string&>();
  if (auto refusal = open_refusal(text)) return call.responder.reject("shell.open: " + *refusal);
  // Answered when the program has been started, not when it ends.
  desktop(text, [responder = call.responder](std::optional<std::string> failure) {
    if (failure)
      responder.reject("shell.open: no program could open the address: " + *failure);
    else
      responder.resolve(nullptr);
  });
}

}  // namespace

Plugin make_shell_open_plugin(DesktopOpen desktop) {
  Plugin plugin;
  plugin.name = "shell";
  plugin.init_script = std::string(SHELL_OPEN_SCRIPT);
  // execute, spawn, kill and stdin_write are not offered: programs are never
  // run for a page.
  plugin.handle = [desktop = std::move(desktop)](Application&, std::string_view operation, Invocation& call) {
    // False means that the call has not been answered here.
    if (operation != "open") return false;
    open(desktop, call);
    return true;
  };
  return plugin;
}

}  // namespace shell
