#pragma once
// The shell-open plug-in: hands addresses that match its scope to the
// desktop's default handler, and opens target="_blank" web and mail links
// that way instead of in the web view.

#include "shell/builder.hpp"

namespace shell {

// Registered under the name "shell"; its page API is `<global>.shell.open(url)`.
[[nodiscard]] Plugin shell_open_plugin();

}  // namespace shell
