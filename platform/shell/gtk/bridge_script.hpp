#pragma once
// The script injected at document start into the top frame of every page.
// It defines the global object through which pages reach the native side
// and carries the per-run invoke key in a closure.

#include <span>
#include <string>
#include <string_view>

#include "shell/builder.hpp"

namespace shell::gtk {

// The script-message handler the bridge posts to.
inline constexpr std::string_view MESSAGE_HANDLER = "qxrd";
// The global object pages find the bridge under.
inline constexpr std::string_view GLOBAL_OBJECT = "__QXRD__";

[[nodiscard]] std::string bridge_script(std::string_view invoke_key, std::span<const Plugin> plugins,
                                        std::string_view builtin_script);

}  // namespace shell::gtk
