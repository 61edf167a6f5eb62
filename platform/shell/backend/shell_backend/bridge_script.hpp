#pragma once
// The page-side half of the bridge: a script that the web-process module
// evaluates in every new top-frame document before any of the page's own
// script runs. It evaluates to a function that takes the module's native
// `post` and defines the global object pages reach the native side through.
// It holds no secret: what identifies a call is added in native code.
// The other scripts a backend runs in pages are in page_scripts.hpp.

#include <span>
#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "shell_backend/page_scripts.hpp"

namespace shell {

[[nodiscard]] std::string bridge_script(std::span<const Plugin> plugins, std::string_view builtin_script);

}  // namespace shell
