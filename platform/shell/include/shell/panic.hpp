#pragma once
// Fatal start-up errors: the thread's name, the source location and the
// message go to the standard error stream, then the process aborts without
// unwinding.

#include <source_location>
#include <string_view>

namespace shell {

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace shell
