/*
 * Draws the requested number of bytes from the kernel's random source and returns them as
 * lowercase hex, two digits for each byte.
 */
#include "shell_core/random_hex.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace shell {

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One call may return fewer bytes than asked for, or be interrupted by a signal, so the loop
    // carries on from `filled`.
    const ssize_t n = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(buffer.size() * 2);
  for (const unsigned char b : buffer) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xf]);
  }
  return out;
}

}  // namespace shell
