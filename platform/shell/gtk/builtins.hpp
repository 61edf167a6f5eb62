#pragma once
// The shell's built-in command groups as pages reach them
// ("window.title", "path.join", ...), after the permission check.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace shell::gtk {

class GtkShellApp;

// Runs an admitted built-in command; false when the shell does not
// implement that operation (the caller answers "Command <name> not found").
bool run_builtin(GtkShellApp& app, std::string_view group, std::string_view operation, Invocation& call);

// Delivers {event, payload, source} to every local page that listens to
// `event` (only the window labelled `target`, when given), as `event.emit`
// and `event.emit_to` do for pages. `source` is the emitter's label ("" for
// the shell itself). Main thread.
void emit_event(GtkShellApp& app, std::string_view event, const nlohmann::json& payload, std::string_view source,
                std::optional<std::string_view> target = std::nullopt);

}  // namespace shell::gtk
