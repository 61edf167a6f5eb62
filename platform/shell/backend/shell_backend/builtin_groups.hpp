#pragma once
// The shell's built-in command groups as pages see them: which operations
// each group offers, and the page-side helpers made from that one table. The
// core runs the operations (asking the backend to measure and act, for the
// window groups) and only what is listed here, so the manifest's grants,
// the helpers and the dispatch cannot drift apart.

#include <span>
#include <string>
#include <string_view>

namespace shell {

struct BuiltinGroup {
  std::string_view name;
  std::span<const std::string_view> operations;
};

// window, webview, app, path and event. The groups menu, tray, image and
// resources are offered to no page.
[[nodiscard]] std::span<const BuiltinGroup> builtin_groups();

// Whether `group` offers `operation` to pages.
[[nodiscard]] bool offers(std::string_view group, std::string_view operation);

// Script added to the bridge's global object (inside its closure, where
// `api` and `invoke` are in scope).
[[nodiscard]] std::string builtin_script();

}  // namespace shell
