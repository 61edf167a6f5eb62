#pragma once
// Byte-level helpers shared by the parser and the host parser: ASCII classes,
// percent-encode sets, UTF-8 reading with replacement, percent-encoding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

// One bit per ASCII byte; bytes >= 0x80 are in every percent-encode set.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  [[nodiscard]] constexpr bool contains(unsigned char c) const noexcept {
    return c >= 0x80 || ((bits_[c >> 6] >> (c & 63U)) & 1U) != 0;
  }
  [[nodiscard]] constexpr ByteSet with(std::string_view chars) const noexcept {
    ByteSet s = *this;
    for (char ch : chars) {
      auto c = static_cast<unsigned char>(ch);
      s.bits_[c >> 6] |= std::uint64_t{1} << (c & 63U);
    }
    return s;
  }
  [[nodiscard]] static constexpr ByteSet c0_control() noexcept {
    ByteSet s;
    s.bits_[0] = 0xFFFFFFFFULL;                 // U+0000 to U+001F
    s.bits_[1] = std::uint64_t{1} << (0x7F - 64);  // U+007F
    return s;
  }

 private:
  std::array<std::uint64_t, 2> bits_{};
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
