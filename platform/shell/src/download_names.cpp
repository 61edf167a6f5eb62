#include "shell_core/download_names.hpp"

#include <algorithm>
#include <cstdint>

namespace shell::downloads {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0; its code point
// in `cp`.
std::size_t sequence_length(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  cp = b;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  // C1 controls (U+0080..U+009F) and the bidirectional overrides that make a
  // name read differently from what it is.
  if (cp >= 0x80 && cp <= 0x9F) return 0;
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return 0;
  return n;
}

// Characters drawn as a full stop that are none: a name written with them
// shows an extension it does not have ("report\u2024pdf").
bool looks_like_a_dot(std::uint32_t cp) {
  switch (cp) {
    case 0x0701: case 0x0702:  // Syriac full stops
    case 0x2024:               // one dot leader
    case 0x3002: case 0xFF61:  // ideographic full stops
    case 0xA4F8: case 0xA60E:  // Lisu tone mya ti, Vai full stop
    case 0xFE52: case 0xFF0E:  // small and fullwidth full stops
    case 0x10A50:              // Kharoshthi dot
      return true;
    default:
      return false;
  }
}

// Spaces other than U+0020, which a name shows as one.
bool is_other_space(std::uint32_t cp) {
  return cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Characters that draw nothing, and so hide what stands around them.
bool is_invisible(std::uint32_t cp) {
  return cp == 0x00AD || cp == 0x034F || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// Cuts `s` to at most `limit` bytes without splitting a character.
std::string cut(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return std::string(s);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0u) == 0x80u) --end;
  return std::string(s.substr(0, end));
}

std::size_t extension_start(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name.size();
  const std::size_t inner = dot >= 4 ? name.rfind(".tar", dot - 1) : std::string::npos;
  if (inner != std::string::npos && inner > 0 && inner + 4 == dot) return inner;
  return dot;
}

}  // namespace

std::string safe_name(std::string_view suggested, std::string_view fallback) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

  std::string clean;
  for (std::size_t i = 0; i < suggested.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = sequence_length(suggested, i, cp);
    if (n == 0) {
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x20 || cp == 0x7F || is_invisible(cp)) continue;
    if (looks_like_a_dot(cp)) {
      clean.push_back('_');
    } else if (cp == ' ' || is_other_space(cp)) {
      // A run of spaces is one.
      if (!clean.ends_with(' ')) clean.push_back(' ');
    } else {
      clean.append(suggested.substr(i - n, n));
    }
  }
  const auto first = clean.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback);
  clean.erase(0, first);
  clean.erase(clean.find_last_not_of(". ") + 1);
  // Spaces and dots before the extension push it out of sight
  // ("report.pdf      .desktop").
  if (const std::size_t dot = clean.rfind('.'); dot != std::string::npos && dot > 0) {
    const std::size_t stem_end = clean.find_last_not_of(". ", dot - 1);
    if (stem_end != std::string::npos) clean.erase(stem_end + 1, dot - stem_end - 1);
  }

  if (clean.size() > MAX_NAME_BYTES) {
    const std::size_t ext = extension_start(clean);
    const std::string_view extension = std::string_view(clean).substr(ext);
    if (extension.size() <= 16) {
      clean = cut(std::string_view(clean).substr(0, ext), MAX_NAME_BYTES - extension.size()) + std::string(extension);
    } else {
      clean = cut(clean, MAX_NAME_BYTES);
    }
  }
  return clean.empty() ? std::string(fallback) : clean;
}

std::string unique_name(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  const std::size_t ext = extension_start(name);
  const std::string stem = name.substr(0, ext);
  const std::string extension = name.substr(ext);
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace shell::downloads
