#pragma once
// The `window` and `webview` built-in groups: the window and monitor
// queries and requests that pages make, after the manifest admitted them.
// Main thread only.

#include <string_view>

#include "shell/invocation.hpp"

namespace shell::gtk {

class GtkBackend;

namespace builtin {

// Each returns false when it does not implement `operation`; otherwise it has
// answered (or will answer) the call's responder.
bool run_window(GtkBackend& app, std::string_view operation, Invocation& call);
bool run_webview(GtkBackend& app, std::string_view operation, Invocation& call);

}  // namespace builtin
}  // namespace shell::gtk
