/*
 * Decides whether an address may be opened, and gives the reason when it may not. open_refusal
 * checks in turn for valid UTF-8, control characters, the open scope and mailto: attachment
 * fields; the first check to fail words the refusal, and nullopt means that none did. The order
 * matters: has_control relies on valid_utf8 having passed. matches_open_scope can also be called
 * on its own, so it looks for line terminators itself.
 */
#include "shell_core/open_scope.hpp"

#include <array>
#include <cstdint>

#include "url/url.hpp"

namespace shell {
namespace {

// ASCII only, like \w without flags: a letter such as é, whose bytes are 0x80 and up, is no word
// character.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; 0x80 to
    // 0xBF are continuation bytes and begin nothing.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      // Six bits a byte: E2 82 AC starts at 0x2, goes to 0x82 and ends at 0x20AC.
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// C0 controls (NUL included), DEL, C1 controls (U+0080..U+009F) and the
// Unicode line and paragraph separators. Assumes valid UTF-8.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // Stepping by bytes is enough, as 0xC2 and 0xE2 are never continuation bytes. The lower bound
    // of the second byte needs no test in valid UTF-8.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

// ECMAScript's `.` stops at \n, \r, U+2028 and U+2029.
bool is_line_terminator_at(std::string_view s, std::size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return true;
  return s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9";
}

// Percent-decoded and ASCII-lowercased, as a mail client compares field names.
std::string field_name(std::string_view raw) {
  std::string out = url::percent_decode(raw);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool mailto_attaches(std::string_view address) {
  if (!address.starts_with("mailto:")) return false;
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = address.substr(query + 1);
  while (true) {
    const std::size_t amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    // Without an = the inner find gives npos and the whole field is the name, so a bare attach
    // counts as well, as does %61ttach.
    const std::string name = field_name(field.substr(0, field.find('=')));
    if (name == "attach" || name == "attachment") return true;
    if (amp == std::string_view::npos) return false;
    fields.remove_prefix(amp + 1);
  }
}

}  // namespace

bool matches_open_scope(std::string_view address) {
  static constexpr std::array<std::string_view, 4> PREFIXES = {"mailto:", "tel:", "https://", "http://"};
  for (const auto prefix : PREFIXES) {
    if (!address.starts_with(prefix)) continue;
    // (\w+).+ over the rest: one word character, then at least one more
    // character, none of them a line terminator (\w characters never are).
    const std::size_t rest = prefix.size();
    // The size test comes first and keeps address[rest] in range. tel:5 is refused, as its five
    // bytes are fewer than 4 + 2; tel:55 passes.
    if (address.size() < rest + 2 || !is_word(address[rest])) continue;
    bool ok = true;
    for (std::size_t i = rest + 1; i < address.size() && ok; ++i) ok = !is_line_terminator_at(address, i);
    if (ok) return true;
  }
  return false;
}

std::optional<std::string> open_refusal(std::string_view address) {
  const std::string scope = " (the open scope is " + std::string(OPEN_SCOPE) + ", matched against the whole address)";
  if (!valid_utf8(address)) return "the address is not valid UTF-8" + scope;
  if (has_control(address)) return "the address holds a control character or a line break" + scope;
  if (!matches_open_scope(address)) return "the address does not match the open scope " + std::string(OPEN_SCOPE);
  if (mailto_attaches(address)) return "a mailto: address may not ask for an attachment" + scope;
  return std::nullopt;
}

}  // namespace shell
