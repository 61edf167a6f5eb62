/*
 * Decides where a download is written, when it counts as complete and what is said about it. A
 * download gets a free name from place and a hidden name for its unfinished bytes from part_path;
 * finish then checks the byte count and moves the part file to its final name. A name found free
 * may be taken before the move, so finish picks again when that happens.
 */
#include "shell_backend/download_plan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <system_error>

#include "shell_core/download_names.hpp"
#include "shell_core/path_ops.hpp"

namespace shell::downloads {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string or_unknown(std::string_view text, std::string_view unknown) {
  return std::string(text.empty() ? unknown : text);
}

// Whether `path` names anything, a dangling symbolic link included.
bool on_disk(const std::string& path) {
  struct stat seen {};
  return lstat(path.c_str(), &seen) == 0;
}

// Folds ASCII letters only, whatever the locale, which suits header words.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Homes of /home/u and /home/u/ both give /home/u/Downloads; a configured folder is returned
// unchanged.
std::string folder(std::string_view configured, std::string_view home) {
  if (!configured.empty()) return std::string(configured);
  std::string out(home);
  if (!out.ends_with('/')) out += '/';
  out += "Downloads";
  return out;
}

std::string part_path(std::string_view folder, std::string_view name, std::uint32_t random) {
  // Room for eight hex digits and the terminating null. The name `a.pdf` with random 42 gives
  // `/.a.pdf.0000002a.part` after the folder.
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(random));
  std::string out(folder);
  out += "/.";
  out += name;
  out += '.';
  out += hex.data();
  out += ".part";
  return out;
}

bool is_attachment(std::string_view disposition) {
  constexpr std::string_view WORD = "attachment";
  while (!disposition.empty() && (disposition.front() == ' ' || disposition.front() == '\t'))
    disposition.remove_prefix(1);
  if (disposition.size() < WORD.size() || !same_ignoring_case(disposition.substr(0, WORD.size()), WORD)) return false;
  if (disposition.size() == WORD.size()) return true;
  // The word must end here: `attachment; filename=x` counts, `attachments` does not.
  const char next = disposition[WORD.size()];
  return next == ';' || next == ' ' || next == '\t';
}

bool is_top_response(const TopResponse& top, std::string_view uri) {
  return !uri.empty() && (uri == top.request || uri == top.response);
}

std::optional<std::string> short_of_announced(std::uint64_t announced, std::uint64_t received,
                                              std::optional<std::string_view> content_coding) {
  // The received count of a coded body, such as gzip, need not match the announced one, so the two
  // are compared for uncoded bodies. An announced 0 turns the check off: 400 of 1000 is a
  // shortfall, 400 of 0 is not.
  const bool plain = !content_coding || same_ignoring_case(*content_coding, "identity");
  if (!plain || announced == 0 || received >= announced) return std::nullopt;
  return "the connection ended after " + std::to_string(received) + " of " + std::to_string(announced) + " bytes";
}

namespace {

// The first of `name` and its numbered variants free in `dir`.
Placed free_name(const std::string& dir, const std::string& name,
                 const std::function<bool(const std::string&)>& reserved) {
  Placed out;
  // Both tests are needed: a reserved path may have no file yet, and a file on disk need not be
  // reserved. If `a.pdf` is taken, `a (1).pdf` is tried next.
  out.name = unique_name(name, [&](const std::string& candidate) {
    const std::string path = dir + "/" + candidate;
    return reserved(path) || on_disk(path);
  });
  out.path = dir + "/" + out.name;
  return out;
}

}  // namespace

Placed place(std::string_view folder, std::string_view suggested,
             const std::function<bool(const std::string&)>& reserved) {
  return free_name(std::string(folder), safe_name(suggested), reserved);
}

std::expected<Placed, std::string> finish(const Arrival& arrival, const std::string& part_path,
                                           std::string_view folder, const std::string& name,
                                           const std::function<bool(const std::string&)>& reserved) {
  const std::string dir(folder);
  if (auto shortfall = short_of_announced(arrival.announced, arrival.received, arrival.content_coding)) {
    unlink(part_path.c_str());
    return std::unexpected(failed_text(name, *shortfall));
  }
  Placed out{name, dir + "/" + name};
  std::error_code error;
  for (int attempt = 0; attempt < FINISH_ATTEMPTS; ++attempt) {
    // A name taken in the meantime shows up as file_exists and leads to another try; a different
    // error would not be cured by a new name and ends the loop.
    auto moved = paths::move_without_replacing(part_path, out.path);
    if (moved) return out;
    error = moved.error();
    if (error != std::errc::file_exists) break;
    // Taken meanwhile: the first name that is free now.
    out = free_name(dir, name, reserved);
  }
  // Reached after the last attempt too. The part file is deleted on both failure paths, so a
  // caller cannot try again with it.
  unlink(part_path.c_str());
  return std::unexpected("cannot move the download to " + out.path + " (" + error.message() + ")");
}

std::string refused_text(std::string_view uri) {
  return "refused a download of " + or_unknown(uri, "(unknown)") + " started by a page that is not the server's";
}

std::string no_folder_text(std::string_view folder) {
  return "cannot create the download folder " + std::string(folder);
}

std::string failed_text(std::string_view name, std::string_view reason) {
  return "the download of " + std::string(name) + " failed (" + or_unknown(reason, "unknown error") + ")";
}

std::string cannot_open_text(std::string_view uri, std::string_view reason) {
  return "cannot open " + std::string(uri) + " (" + or_unknown(reason, "unknown error") + ")";
}

std::string_view state_text(State state) {
  switch (state) {
    case State::Running: return "Downloading";
    case State::Done: return "Done";
    case State::Failed: return "Failed";
    case State::Cancelled: return "Cancelled";
  }
  return "Downloading";
}

}  // namespace shell::downloads
