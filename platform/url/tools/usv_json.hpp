#pragma once
// JSON text can escape unpaired UTF-16 surrogates ("\uD800"), which have no
// UTF-8 form and which nlohmann::json rejects. Script callers of a URL parser
// get such strings converted to scalar values first, each unpaired surrogate
// becoming U+FFFD; this does the same to JSON text before it is parsed.

#include <cstddef>
#include <string>
#include <string_view>

namespace url::tools {

namespace usv_detail {
// The code unit of a "\uXXXX" escape starting at s[i], or -1.
[[nodiscard]] inline long escaped_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = s[k];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}
}  // namespace usv_detail

[[nodiscard]] inline std::string replace_lone_surrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i++]);
      continue;
    }
    const long unit = usv_detail::escaped_unit(s, i);
    if (unit < 0) {  // some other escape: copy it whole so "\\u" is not misread
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = usv_detail::escaped_unit(s, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(s.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append("\\uFFFD");
    } else {
      out.append(s.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

}  // namespace url::tools
