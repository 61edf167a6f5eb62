/*
 * Works on paths as text, with one rename beside it that refuses to overwrite. normalize, join and
 * resolve go through fold_segments, which cuts a path at its slashes, and glue, which puts the
 * pieces back together; basename, dirname and extname trim and slice instead. Since the path
 * functions never ask the file system, ".." cancels the segment before it even where that segment
 * is a symbolic link.
 */
#include "shell_core/path_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace shell::paths {
namespace {

// Keeps the last character, so "///" comes out as "/" and the root never turns into an empty path.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The segments of `path` with "" and "." left out and ".." applied.
// `above_root` keeps a ".." that has nothing left to cancel.
std::vector<std::string_view> fold_segments(std::string_view path, bool above_root) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound includes size(), so "a/" yields a final empty segment, which is skipped; after the
  // last segment `start` is size() + 1 and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." that was kept cannot be cancelled by the next one: with above_root, "a/../../../b"
      // folds to "../../b". Without it, the surplus ".." is dropped and the result is "b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (above_root) {
        out.push_back(segment);
      }
      continue;
    }
    out.push_back(segment);
  }
  return out;
}

// Adds no slash at either end; the callers put back a leading or trailing one.
std::string glue(const std::vector<std::string_view>& segments) {
  std::string out;
  for (const auto segment : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string basename(std::string_view path, std::string_view ext) {
  if (path.empty()) return {};
  path = strip_trailing_slashes(path);
  if (path == "/") return "/";
  std::string_view last = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  // The strict size comparison keeps a name that is nothing but the extension: ".txt" with ext
  // ".txt" stays ".txt".
  if (!ext.empty() && last.size() > ext.size() && last.ends_with(ext)) last.remove_suffix(ext.size());
  return std::string(last);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at index 0 is the root and is kept, so "/a" gives "/". The second trim handles doubled
  // slashes: "a//b" is cut to "a/" and then to "a".
  return std::string(strip_trailing_slashes(path.substr(0, slash == 0 ? 1 : slash)));
}

std::string extname(std::string_view path) {
  const std::string last = basename(path);
  const std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".profile" gives nothing. In ".." the
  // last dot is at index 1, hence the separate test; "a." gives ".".
  if (dot == std::string::npos || dot == 0 || last == "..") return {};
  return last.substr(dot);
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  // Noted before folding, which loses the trailing slash: "a/b/../" folds to "a" and is returned
  // as "a/".
  const bool trailing = path.back() == '/';
  std::string body = glue(fold_segments(path, !absolute));
  if (body.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing) body.push_back('/');
  return absolute ? "/" + body : body;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  // A later absolute part does not start over as it does in resolve: "a" and "/b" become "a//b",
  // then "a/b".
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view base) {
  std::string combined;
  bool absolute = false;
  // Goes from the last part back and stops at the first absolute one, so "/a", "/b", "c" gives
  // "/b/c" and "/a" is not looked at. `base` is used when no part is absolute.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    combined = combined.empty() ? *it : *it + "/" + combined;
    absolute = is_absolute(*it);
  }
  if (!absolute) combined = combined.empty() ? std::string(base) : std::string(base) + "/" + combined;
  return "/" + glue(fold_segments(combined, false));
}

std::expected<void, std::error_code> move_without_replacing(const std::string& from, const std::string& to) {
#if defined(__APPLE__)
  const int moved = renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#elif defined(__linux__)
  const int moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  // A hard link is made only under a free name; the old name then goes.
  int moved = link(from.c_str(), to.c_str());
  if (moved == 0 && unlink(from.c_str()) != 0) {
    // The new name is taken back when the old one cannot be removed. The first error is saved
    // because the second unlink may overwrite errno.
    const int error = errno;
    unlink(to.c_str());
    errno = error;
    moved = -1;
  }
#endif
  if (moved == 0) return {};
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

}  // namespace shell::paths
