#include "shell_backend/download_plan.hpp"

#include <array>
#include <cstdio>

namespace shell::downloads {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string folder(std::string_view configured, std::string_view home) {
  if (!configured.empty()) return std::string(configured);
  std::string out(home);
  if (!out.ends_with('/')) out += '/';
  out += "Downloads";
  return out;
}

std::string part_path(std::string_view folder, std::string_view name, std::uint32_t random) {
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
  const char next = disposition[WORD.size()];
  return next == ';' || next == ' ' || next == '\t';
}

bool is_top_response(const TopResponse& top, std::string_view uri) {
  return !uri.empty() && (uri == top.request || uri == top.response);
}

std::optional<std::string> short_of_announced(std::uint64_t announced, std::uint64_t received,
                                              std::optional<std::string_view> content_coding) {
  const bool plain = !content_coding || same_ignoring_case(*content_coding, "identity");
  if (!plain || announced == 0 || received >= announced) return std::nullopt;
  return "the connection ended after " + std::to_string(received) + " of " + std::to_string(announced) + " bytes";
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
