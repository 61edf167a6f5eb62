#include "shell/panic.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "threads/current_thread.hpp"

namespace shell {

void panic(std::string_view message, std::source_location where) {
  std::array<char, 64> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0 || name[0] == '\0')
    std::snprintf(name.data(), name.size(), "<unnamed>");
  // The main thread carries the program's name; report it as "main".
  if (threads::is_first_thread()) std::snprintf(name.data(), name.size(), "main");
  std::string text = "thread '" + std::string(name.data()) + "' panicked at " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                     std::string(message) + "\n";
  // One write so concurrent output cannot interleave inside the message.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

}  // namespace shell
