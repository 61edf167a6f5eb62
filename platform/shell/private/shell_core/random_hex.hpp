#pragma once
// Secrets for the run (the invoke key, a failure page's action token).

#include <cstddef>
#include <string>

#include "shell/result.hpp"

namespace shell {

// `bytes` bytes from the operating system's entropy source, as lower-case
// hex (twice as many characters).
[[nodiscard]] Result<std::string> random_hex(std::size_t bytes);

}  // namespace shell
