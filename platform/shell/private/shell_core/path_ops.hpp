#pragma once
// Lexical operations on POSIX paths for the `path` command group: ".." is
// resolved textually, symbolic links are not followed. Pure functions, safe
// from any thread. The one exception, at the end, is a move in the file
// system that never replaces a file.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace shell::paths {

// The last component, trailing slashes ignored ("/a/b/" -> "b"); "/" for a
// path of slashes only; "" for "". When `ext` is given and the component ends
// with it (and is longer than it), that suffix is dropped.
[[nodiscard]] std::string basename(std::string_view path, std::string_view ext = {});

// Everything before the last component, without trailing slashes, as POSIX
// dirname(1): "/a/b" -> "/a", "a" -> ".", "/" -> "/", "a//b/" -> "a", "" -> ".".
[[nodiscard]] std::string dirname(std::string_view path);

// The last component's extension from its last "." on ("a.tar.gz" ->
// ".gz", "a." -> "."); "" when it has none, starts with its only dot
// (".profile") or is "..".
[[nodiscard]] std::string extname(std::string_view path);

[[nodiscard]] bool is_absolute(std::string_view path);

// Collapses repeated slashes and resolves "." and ".." textually. A trailing
// slash is kept; ".." above the root of an absolute path is dropped, above a
// relative path it stays ("../a"). "" -> ".".
[[nodiscard]] std::string normalize(std::string_view path);

// The non-empty parts joined with "/" and normalised; "." when all are empty.
[[nodiscard]] std::string join(std::span<const std::string> parts);

// An absolute normalised path without a trailing slash: the parts are taken
// from the right until one is absolute; when none is, `base` (an absolute
// directory, normally the working directory) is put in front.
[[nodiscard]] std::string resolve(std::span<const std::string> parts, std::string_view base);

// Renames `from` to `to` in one step, unless `to` names something already
// (a file, a folder, a dangling symbolic link): then nothing moves and the
// error is std::errc::file_exists. Atomic on Linux and macOS: a file that
// appears under `to` at the same moment is never replaced. Any thread.
[[nodiscard]] std::expected<void, std::error_code> move_without_replacing(const std::string& from,
                                                                          const std::string& to);

}  // namespace shell::paths
