#pragma once
// The answer to a call that its document may not make: the same words from
// every check that refuses one (the manifest, a document's verdict, the web
// process's own check, the application's commands). Header-only, so the
// web-process module uses it without linking the shell.

#include <string>
#include <string_view>

namespace shell {

// "Command <name> not allowed by ACL".
[[nodiscard]] inline std::string not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace shell
