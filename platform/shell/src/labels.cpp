/*
 * Accepts a label of 1 to 128 bytes made only of ASCII letters, digits and the characters - _ / :
 */
#include "shell/application.hpp"

#include <algorithm>

namespace shell {

bool is_valid_label(std::string_view label) {
  if (label.empty() || label.size() > 128) return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == ':';
  });
}

}  // namespace shell
