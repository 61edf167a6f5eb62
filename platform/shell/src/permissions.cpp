// The permission check for the shell's built-in commands. Pure functions over
// the read-only manifest: no state, safe from any thread.

#include "shell_backend/permissions.hpp"

#include <array>
#include <cstddef>

namespace shell {
namespace {

// Where a bracket class that opens at `open` ends (the index of its "]"), or
// npos when it never closes, in which case the "[" is an ordinary character.
// A "]" right after the opening (or after its negation mark) is a member.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == ']') return i;
  }
  return std::string_view::npos;
}

// Whether `c` belongs to the class between `open` ("[") and `close` ("]").
bool class_matches(std::string_view pattern, std::size_t open, std::size_t close, char c) {
  std::size_t i = open + 1;
  bool negated = false;
  if (pattern[i] == '!' || pattern[i] == '^') {
    negated = true;
    ++i;
  }
  bool found = false;
  while (i < close) {
    const char lo = pattern[i];
    // "a-z" is a range; a "-" first or last in the class is literal, and so is
    // a "]" first in the class (class_end let it through).
    if (i + 2 < close && pattern[i + 1] == '-') {
      const char hi = pattern[i + 2];
      const auto uc = static_cast<unsigned char>(c);
      if (static_cast<unsigned char>(lo) <= uc && uc <= static_cast<unsigned char>(hi)) found = true;
      i += 3;
    } else {
      if (lo == c) found = true;
      ++i;
    }
  }
  return found != negated;
}

// Matches one pattern element at `pi` against `c`. On a match gives the index
// of the next element; otherwise npos. Never called on "*".
std::size_t match_one(std::string_view pattern, std::size_t pi, char c) {
  const char p = pattern[pi];
  if (p == '?') return pi + 1;
  if (p == '[') {
    const std::size_t close = class_end(pattern, pi);
    if (close != std::string_view::npos) {
      return class_matches(pattern, pi, close, c) ? close + 1 : std::string_view::npos;
    }
  }
  return p == c ? pi + 1 : std::string_view::npos;
}

constexpr std::array<std::string_view, 10> BUILTIN_GROUPS = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window", "shell",
};

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, label)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the latest "*" seen and the
  // text position it has consumed up to. Linear in practice, no recursion.
  constexpr auto npos = std::string_view::npos;
  std::size_t pi = 0;
  std::size_t ti = 0;
  std::size_t star_pi = npos;
  std::size_t star_ti = 0;
  while (ti < text.size()) {
    if (pi < pattern.size() && pattern[pi] == '*') {
      star_pi = pi++;
      star_ti = ti;
      continue;
    }
    if (pi < pattern.size()) {
      const std::size_t next = match_one(pattern, pi, text[ti]);
      if (next != npos) {
        pi = next;
        ++ti;
        continue;
      }
    }
    if (star_pi == npos) return false;
    // Let the last "*" swallow one more character and retry after it.
    pi = star_pi + 1;
    ti = ++star_ti;
  }
  while (pi < pattern.size() && pattern[pi] == '*') ++pi;
  return pi == pattern.size();
}

std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionManifest& manifest,
                                                        std::string_view command,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        PageOrigin origin, std::string_view page_url) {
  if (auto denied = manifest.denied.find(command);
      denied != manifest.denied.end() && !denied->second.empty()) {
    return std::nullopt;
  }
  const auto allowed = manifest.allowed.find(command);
  if (allowed == manifest.allowed.end()) return std::nullopt;

  std::vector<CommandGrant> admitted;
  for (const auto& grant : allowed->second) {
    // A local page is admitted by local grants only, and a remote page only by
    // a remote grant whose URL pattern covers it: being remote is never
    // enough on its own.
    if (grant.origin != origin) continue;
    if (origin == PageOrigin::Remote && !glob_match(grant.remote_url_pattern, page_url)) continue;
    if (!any_matches(grant.webview_patterns, webview_label) &&
        !any_matches(grant.window_patterns, window_label)) {
      continue;
    }
    admitted.push_back(grant);
  }
  if (admitted.empty()) return std::nullopt;
  return admitted;
}

bool is_builtin_command(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view group = name.substr(0, dot);
  for (const auto builtin : BUILTIN_GROUPS) {
    if (group == builtin) return true;
  }
  return false;
}

}  // namespace shell
