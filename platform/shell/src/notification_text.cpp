#include "shell_backend/notification_text.hpp"

#include "text/utf8.hpp"

namespace shell::notifications {

std::string bound_text(std::string_view text, std::size_t max_bytes) {
  // Only as much of a huge text as can matter is looked at: a replacement
  // never makes a text shorter, so the first max_bytes + 1 bytes decide.
  const std::string_view head = text.substr(0, max_bytes + 1);
  std::string valid;
  text::append_valid_utf8(valid, head);
  if (valid.size() <= max_bytes && head.size() == text.size()) return valid;
  if (max_bytes < ELLIPSIS.size()) return std::string(ELLIPSIS);

  const std::size_t room = max_bytes - ELLIPSIS.size();
  std::size_t end = 0;
  while (end < valid.size()) {
    const std::size_t length = text::utf8_sequence_at(valid, end);
    if (end + length > room) break;
    end += length;
  }
  valid.resize(end);
  valid += ELLIPSIS;
  return valid;
}

}  // namespace shell::notifications
