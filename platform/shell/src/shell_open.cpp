/*
 * Gives the shell-open plugin `open_with_desktop` as its way of opening.
 */
#include "shell/shell_open.hpp"

#include "shell_backend/desktop_open.hpp"

namespace shell {

Plugin shell_open_plugin() { return make_shell_open_plugin(&open_with_desktop); }

}  // namespace shell
