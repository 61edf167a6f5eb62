#include "builtins.hpp"

#include "gtk_app.hpp"

namespace shell::gtk {

std::string builtin_script() { return {}; }

bool run_builtin(GtkShellApp&, std::string_view, std::string_view, Invocation&) { return false; }

}  // namespace shell::gtk
