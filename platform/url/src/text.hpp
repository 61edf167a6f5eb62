#pragma once
// Byte-level helpers shared by the parser and the host parser: ASCII classes,
// percent-encode sets, UTF-8 reading with replacement, percent-encoding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

// A set of bytes as a lookup table. Bytes >= 0x80 (parts of non-ASCII code
// points) are in every set, as every percent-encode set holds all code points
// above U+007E.
class ByteSet {
 public:
  constexpr ByteSet() noexcept {
    for (std::size_t c = 0x80; c < table_.size(); ++c) table_[c] = true;
  }
  [[nodiscard]] constexpr bool contains(unsigned char c) const noexcept { return table_[c]; }
  [[nodiscard]] constexpr ByteSet with(std::string_view chars) const noexcept {
    ByteSet s = *this;
    for (char c : chars) s.table_[static_cast<unsigned char>(c)] = true;
    return s;
  }
  // A set of exactly these ASCII bytes (no bytes >= 0x80), for scanning.
  [[nodiscard]] static constexpr ByteSet just(std::string_view chars) noexcept {
    ByteSet s;
    for (std::size_t c = 0x80; c < s.table_.size(); ++c) s.table_[c] = false;
    return s.with(chars);
  }
  [[nodiscard]] static constexpr ByteSet c0_control() noexcept {
    ByteSet s;
    for (std::size_t c = 0; c < 0x20; ++c) s.table_[c] = true;
    s.table_[0x7F] = true;
    return s;
  }

 private:
  std::array<bool, 256> table_{};
};

inline constexpr ByteSet C0_CONTROL_SET = ByteSet::c0_control();
inline constexpr ByteSet FRAGMENT_SET = C0_CONTROL_SET.with(" \"<>`");
inline constexpr ByteSet QUERY_SET = C0_CONTROL_SET.with(" \"#<>");
inline constexpr ByteSet SPECIAL_QUERY_SET = QUERY_SET.with("'");
inline constexpr ByteSet PATH_SET = QUERY_SET.with("?^`{}");
inline constexpr ByteSet USERINFO_SET = PATH_SET.with("/:;=@[\\]|");

// Forbidden host code points: never allowed in any host.
inline constexpr ByteSet FORBIDDEN_HOST_SET = ByteSet{}.with(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));

[[nodiscard]] constexpr bool is_forbidden_host(unsigned char c) noexcept {
  return c < 0x80 && FORBIDDEN_HOST_SET.contains(c);
}
// Forbidden domain code points: forbidden host code points, C0 controls, '%', DEL.
[[nodiscard]] constexpr bool is_forbidden_domain(unsigned char c) noexcept {
  return c <= 0x20 || c == '%' || c == 0x7F || is_forbidden_host(c);
}

[[nodiscard]] constexpr bool is_ascii_alpha(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alnum(char c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
[[nodiscard]] constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Length of the UTF-8 sequence at s[0..), with `valid` telling whether it is
// well-formed. An ill-formed one has the length of its maximal subpart (at
// least 1), which a decoder with replacement turns into a single U+FFFD.
struct Utf8Unit {
  std::size_t length;
  bool valid;
};
// Index of the first byte at or after pos that is in `stop` (s.size() if none).
[[nodiscard]] inline std::size_t find_first_in(std::string_view s, std::size_t pos, const ByteSet& stop) noexcept {
  while (pos < s.size() && !stop.contains(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos;
}

[[nodiscard]] Utf8Unit read_utf8(std::string_view s, std::size_t pos) noexcept;

// Appends the UTF-8 of the code point at s[pos..) to out, percent-encoded when
// it is in `set` (every non-ASCII code point is); returns the bytes consumed.
std::size_t append_encoded(std::string& out, std::string_view s, std::size_t pos, const ByteSet& set);

// Appends the whole of s, percent-encoding with `set`.
void append_encoded_all(std::string& out, std::string_view s, const ByteSet& set);

// Appends s to out with every ill-formed UTF-8 subsequence replaced by U+FFFD.
void append_well_formed(std::string& out, std::string_view s);

// Percent-decodes s ("%41" -> 'A'; a '%' not followed by two hex digits stays).
void append_percent_decoded(std::string& out, std::string_view s);

}  // namespace url::detail
