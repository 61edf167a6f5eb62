#pragma once
// The permission check for the shell's built-in commands ("<group>.<op>").

#include <optional>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace shell {

// Glob over the whole text, case-sensitive: `*` any run (empty included),
// `?` one character, `[...]` a class (`[!...]` or `[^...]` negated, ranges
// with `-`). A malformed class matches its characters literally.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

// The grants that admit the call, or nothing when it is refused.
[[nodiscard]] std::optional<std::vector<CommandGrant>> resolve_grants(
    const PermissionManifest& manifest, std::string_view command, std::string_view window_label,
    std::string_view webview_label, PageOrigin origin, std::string_view page_url);

// Whether `name` addresses a built-in group or a plug-in ("window.close").
[[nodiscard]] bool is_builtin_command(std::string_view name);

}  // namespace shell
