#pragma once
// What one page may put on the bridge. Shared by the application and its
// web-process module (which includes nothing else of the shell), so both
// sides refuse by the same numbers.
//
// The limits keep a page from spending the UI thread: arguments above
// MAX_ARGUMENTS_BYTES never leave the page's own web process, and a page
// whose verdict is still out gets only so many calls (and bytes) held for it.

#include <cstddef>

namespace shell {

// The arguments of one call as JSON text (for raw bytes, their JSON array),
// and a command name as a JSON string. Far above what any command takes.
inline constexpr std::size_t MAX_ARGUMENTS_BYTES = std::size_t{4} << 20;
inline constexpr char ARGUMENTS_TOO_LARGE[] = "invalid arguments: too large";

// Calls held for one document until its verdict: at most this many, holding
// at most this many bytes of arguments together. A call beyond either is
// rejected with HELD_CALLS_EXCEEDED.
inline constexpr std::size_t MAX_HELD_CALLS = 64;
inline constexpr std::size_t MAX_HELD_BYTES = std::size_t{8} << 20;
inline constexpr char HELD_CALLS_EXCEEDED[] = "too many calls are waiting for this page's verdict";

}  // namespace shell
