#pragma once
// The page-side half of the bridge: a script that the web-process module
// evaluates in every new top-frame document before any of the page's own
// script runs. It evaluates to a function that takes the module's native
// `post` and defines the global object pages reach the native side through.
// It holds no secret: what identifies a call is added in native code.

#include <span>
#include <string>
#include <string_view>

#include "shell/builder.hpp"

namespace shell {

// The global object pages find the bridge under.
inline constexpr std::string_view GLOBAL_OBJECT = "__QXRD__";

[[nodiscard]] std::string bridge_script(std::span<const Plugin> plugins, std::string_view builtin_script);

}  // namespace shell
