#pragma once
// The shell's word to whoever reads the application's standard error: a
// refusal, a file that could not be moved, a service that went away. Each
// is one line, "qx-shell: <text>". The texts are made beside the rules they
// report; the backends only hand them here. Any thread.

#include <string_view>

namespace shell {

void log_problem(std::string_view text);

}  // namespace shell
