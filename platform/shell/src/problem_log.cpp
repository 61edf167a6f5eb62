#include "shell_backend/problem_log.hpp"

#include <cstdio>

namespace shell {

void log_problem(std::string_view text) {
  // One write per line, so lines from two threads do not interleave.
  std::fprintf(stderr, "qx-shell: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace shell
