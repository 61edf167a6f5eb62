/*
 * Holds bound_text to its byte limit: well-formed text that fits comes back as it is, while longer
 * text is cut at a character boundary and ends in the ellipsis. A table covers the edges, and one
 * very large body checks the notification limit. The tests share no state.
 */
#include "shell_backend/notification_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.hpp"

namespace {

using shell::notifications::bound_text;
using shell::notifications::ELLIPSIS;

struct BoundCase {
  const char* why;
  std::string text;
  std::size_t max_bytes;
  std::string expected;
};

TEST(NotificationText, BoundTable) {
  const std::string e(ELLIPSIS);
  // The ellipsis takes three bytes, so a limit of 8 leaves five for text. In "abcdéfgh" the fifth
  // byte is the first half of "é", so the cut falls back to "abcd", seven bytes in all.
  const BoundCase cases[] = {
      {"short text kept", "Build finished", 20, "Build finished"},
      {"exactly the limit kept", "0123456789", 10, "0123456789"},
      {"one byte over is cut with room for the ellipsis", "0123456789A", 10, "0123456" + e},
      {"empty kept", "", 10, ""},
      // "é" is two bytes: the cut never splits it.
      {"cut backs off a two-byte character", "abcdé" "fgh", 8, "abcd" + e},
      {"cut keeps a character that fits", "abcé" "fghij", 8, "abcé" + e},
      {"cut backs off a four-byte character", "ab\xF0\x9F\x98\x80" "cdef", 8, "ab" + e},
      {"ill-formed bytes become U+FFFD", "a\xFF" "b", 10, "a\xEF\xBF\xBD" "b"},
      {"a replacement that overflows is cut", "abcdef\xFF", 8, "abcde" + e},
      {"a limit below the ellipsis gives the ellipsis", "abcdef", 2, e},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string bounded = bound_text(c.text, c.max_bytes);
    EXPECT_EQ(bounded, c.expected);
    EXPECT_TRUE(text::is_valid_utf8(bounded));
  }
}

TEST(NotificationText, HugeBodyIsCutToTheBodyLimit) {
  const std::string huge(140 * 1024 * 1024, 'x');
  const std::string bounded = bound_text(huge, shell::notifications::MAX_BODY_BYTES);
  // Exact equality holds because each 'x' is one byte: the cut never has to back off.
  EXPECT_EQ(bounded.size(), shell::notifications::MAX_BODY_BYTES);
  EXPECT_TRUE(bounded.ends_with(ELLIPSIS));
}

}  // namespace
