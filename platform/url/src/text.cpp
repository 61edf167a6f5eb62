/*
 * Converts raw bytes to and from percent-encoded text and replaces ill-formed UTF-8. The functions
 * keep no state and append to the caller's string, leaving what it already holds. Encoding and
 * repair both step through the input with read_utf8(), whose length is at least 1 even for a bad
 * byte, so their loops always advance. Decoding works on bytes alone, so its result need not be
 * valid UTF-8.
 */
#include "text.hpp"

namespace url::detail {
namespace {

constexpr std::string_view HEX_UPPER = "0123456789ABCDEF";
constexpr std::string_view REPLACEMENT_ENCODED = "%EF%BF%BD";

[[nodiscard]] bool in_range(std::string_view s, std::size_t pos, unsigned char lo, unsigned char hi) noexcept {
  if (pos >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[pos]);
  return c >= lo && c <= hi;
}

void append_percent_byte(std::string& out, unsigned char c) {
  const char buf[3] = {'%', HEX_UPPER[c >> 4], HEX_UPPER[c & 15U]};
  out.append(buf, 3);
}

}  // namespace

Utf8Unit read_utf8(std::string_view s, std::size_t pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {1, true};
  // Ranges of the second byte per lead byte, as in the Unicode table of
  // well-formed UTF-8 byte sequences; later bytes are always 80..BF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  std::size_t need = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The narrowed ranges reject overlong forms after E0 and F0, surrogates after ED, and values
    // above U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  if (!in_range(s, pos + 1, lo, hi)) return {1, false};
  for (std::size_t i = 2; i <= need; ++i) {
    // The length covers only the bytes that fitted so far. E2 82 41 gives 2, so one replacement is
    // written and the 41 is read again as 'A'.
    if (!in_range(s, pos + i, 0x80, 0xBF)) return {i, false};
  }
  return {need + 1, true};
}

std::size_t append_encoded(std::string& out, std::string_view s, std::size_t pos, const ByteSet& set) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    if (set.contains(c)) {
      append_percent_byte(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    return 1;
  }
  const Utf8Unit unit = read_utf8(s, pos);
  if (!unit.valid) {
    out.append(REPLACEMENT_ENCODED);
    return unit.length;
  }
  for (std::size_t i = 0; i < unit.length; ++i) append_percent_byte(out, static_cast<unsigned char>(s[pos + i]));
  return unit.length;
}

void append_encoded_all(std::string& out, std::string_view s, const ByteSet& set) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Copy runs that need no encoding in one go.
    const std::size_t run = find_first_in(s, pos, set);
    out.append(s.substr(pos, run - pos));
    pos = run;
    if (pos < s.size()) pos += append_encoded(out, s, pos, set);
  }
}

void append_well_formed(std::string& out, std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Utf8Unit unit = read_utf8(s, pos);
    if (unit.valid) {
      out.append(s.substr(pos, unit.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    pos += unit.length;
  }
}

void append_percent_decoded(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is. Output is not decoded again, so
    // "%2541" gives "%41" and not "A".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
}

}  // namespace url::detail
