#pragma once
// Builds the compiled-in context on a dedicated thread with an 8 MiB stack
// and hands it back to the caller once that thread has ended.

#include <cstddef>
#include <functional>

#include "shell/context.hpp"

namespace app {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Panics with "unable to create thread with 8MiB stack: <os error>" when the
// thread cannot be created. A panic inside `build` aborts from that thread.
[[nodiscard]] shell::Context build_context_on_thread(std::function<shell::Context()> build,
                                                     std::size_t stack_size = CONTEXT_THREAD_STACK);

}  // namespace app
