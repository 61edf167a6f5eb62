#include "shell/shell_open.hpp"

namespace shell {

Plugin shell_open_plugin() {
  Plugin plugin;
  plugin.name = "shell";
  plugin.handle = [](Application&, std::string_view, Invocation&) { return false; };
  return plugin;
}

}  // namespace shell
