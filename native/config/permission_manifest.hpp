#pragma once
// The compiled-in permission manifest for the shell's built-in commands
// ("<group>.<operation>"). The application's own commands have no entries.
// Every grant admits local pages only (the application's own origin), in the
// windows `dashboard`, `main`, `rd-*` and `recent`; nothing is denied.
//
// Built once at start-up and read-only afterwards; the shell may consult the
// result from any thread.

#include <span>
#include <string_view>

#include "shell/context.hpp"

namespace config {

// The label patterns of every grant, in this order.
inline constexpr std::string_view GRANT_WINDOW_PATTERNS[] = {"dashboard", "main", "rd-*", "recent"};

// The granted command identifiers, grouped by their shell group.
[[nodiscard]] std::span<const std::string_view> granted_commands();

[[nodiscard]] shell::PermissionManifest make_permission_manifest();

}  // namespace config
