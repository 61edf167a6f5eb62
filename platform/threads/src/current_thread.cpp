#include "threads/current_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace threads {
namespace {

#if defined(__APPLE__)
constexpr std::size_t NAME_LIMIT = 63;
#else
constexpr std::size_t NAME_LIMIT = 15;
#endif

}  // namespace

bool is_first_thread() noexcept {
#if defined(__APPLE__)
  return pthread_main_np() != 0;
#else
  // On Linux the first thread's id is the process's.
  return gettid() == getpid();
#endif
}

void set_current_thread_name(std::string_view name) noexcept {
  std::array<char, NAME_LIMIT + 1> buffer{};
  const std::size_t length = std::min(name.size(), NAME_LIMIT);
  std::copy_n(name.data(), length, buffer.data());
  // macOS names only the calling thread; Linux and the BSDs take the thread.
#if defined(__APPLE__)
  pthread_setname_np(buffer.data());
#else
  pthread_setname_np(pthread_self(), buffer.data());
#endif
}

}  // namespace threads
