#pragma once
// What a desktop notification says, and how much text it carries. A notification is a few
// lines on the screen; a page can hand over any amount (a 140 MB body is
// more than the session bus takes in one message, and the bus drops a
// client that sends it). Titles and bodies are cut before they are sent.
// Pure functions, safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace shell::notifications {

// The label of the action a page's notification offers: a click on it
// brings the page's window forward and tells the page.
inline constexpr std::string_view PAGE_OPEN_LABEL = "Open";

// The longest title and body sent, in bytes, the ellipsis included.
inline constexpr std::size_t MAX_TITLE_BYTES = 200;
inline constexpr std::size_t MAX_BODY_BYTES = 1000;
// What marks a cut: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view ELLIPSIS = "\u2026";

// `text` as it is when it holds at most `max_bytes` bytes; otherwise its
// longest beginning that ends on a character boundary and leaves room for
// ELLIPSIS, followed by ELLIPSIS. Ill-formed UTF-8 is replaced by U+FFFD
// first (the bus carries only well-formed text). `max_bytes` below the
// ellipsis' size gives just the ellipsis for a text that does not fit.
[[nodiscard]] std::string bound_text(std::string_view text, std::size_t max_bytes);

}  // namespace shell::notifications
