#pragma once
// The calling thread, as the operating system's tools see it.

#include <string_view>

namespace threads {

// Names the calling thread for debuggers, `top -H` and crash reports. The
// name is cut to what the platform keeps (15 bytes on Linux, 63 on macOS).
void set_current_thread_name(std::string_view name) noexcept;

// Whether the calling thread is the process's first one (the thread that
// ran `main`).
[[nodiscard]] bool is_first_thread() noexcept;

}  // namespace threads
