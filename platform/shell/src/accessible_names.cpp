/*
 * Builds the sentences and short texts that describe keyboard capture and downloads, and works out
 * which window part comes next when stepping through them. The functions keep no state: each
 * result depends on the arguments and constant texts alone. An empty optional means there is
 * nothing to say, show or move to, so callers must check before using it. For a running download,
 * the estimate from `seconds_left` can be passed to `running_amount_text`, which words it through
 * `size_text` and `time_left_text`.
 */
#include "shell_backend/accessible_names.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell::accessible {

std::string capture_announcement() {
  return "Keyboard captured: all keys, Alt+Tab included, now go to the remote machine. " +
         std::string(CAPTURE_NOTICE) + ".";
}

std::optional<std::string> release_announcement(CaptureEnd end) {
  switch (end) {
    case CaptureEnd::FocusLost:
    // Losing focus or being minimised ends the capture without an announcement; the other listed
    // ends share the sentence below.
    case CaptureEnd::Minimised: return std::nullopt;
    case CaptureEnd::ByUser:
    case CaptureEnd::Dialog:
    case CaptureEnd::NotServerPage:
    case CaptureEnd::GrabLost: break;
  }
  return "Keyboard released: keys go to this computer again.";
}

namespace {

// Copies the pieces into a new string, so the result does not depend on the views staying valid.
std::string joined(std::string_view before, std::string_view name, std::string_view after = {}) {
  std::string out(before);
  out += name;
  out += after;
  return out;
}

}  // namespace

std::string download_row_name(std::string_view name) { return joined("Download of ", name); }
std::string download_progress_name(std::string_view name) { return joined("Progress of ", name); }
std::string download_cancel_name(std::string_view name) { return joined("Cancel download of ", name); }
std::string download_dismiss_name(std::string_view name) { return joined("Dismiss download of ", name); }
std::string download_retry_name(std::string_view name) { return joined("Try again to download ", name); }
std::string download_open_name(std::string_view name) { return joined("Open ", name); }
std::string download_folder_name(std::string_view name) { return joined("Show ", name, " in folder"); }

std::optional<std::string> download_ended_announcement(std::string_view name, downloads::State state,
                                                       std::string_view reason) {
  switch (state) {
    case downloads::State::Running: return std::nullopt;
    case downloads::State::Done: return joined("Download of ", name, " complete");
    case downloads::State::Cancelled: return joined("Download of ", name, " cancelled");
    case downloads::State::Failed:
      return reason.empty() ? joined("Download of ", name, " failed")
                            : joined("Download of ", name, " failed: ") + std::string(reason);
  }
  // Reached only if `state` holds a value outside the cases above.
  return std::nullopt;
}

std::string failed_row_text(std::string_view reason) {
  // Taking the word from `state_text` keeps this row in step with that function's wording.
  const std::string_view failed = downloads::state_text(downloads::State::Failed);
  return reason.empty() ? std::string(failed) : joined(failed, ": ", reason);
}

std::string failed_body(std::string_view name, std::string_view reason) {
  return reason.empty() ? std::string(name) : joined(name, ": ", reason);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  // Steps are decimal, 1000 to a unit. The largest 64-bit count is about 18.4 EB, so the table is
  // long enough.
  static constexpr const char* UNITS[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999.96 kB would print as "1000.0 kB": it is the next unit's 1.0.
  while (value >= 999.95 && unit + 1 < std::size(UNITS)) {
    value /= 1000.0;
    ++unit;
  }
  char out[32];
  std::snprintf(out, sizeof out, "%.1f %s", value, UNITS[unit]);
  return out;
}

std::optional<std::uint64_t> seconds_left(std::uint64_t received, std::uint64_t total, double elapsed_seconds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (total == 0 || received == 0 || received > total || !(elapsed_seconds > 0.0)) return std::nullopt;
  const double rate = static_cast<double>(received) / elapsed_seconds;
  // Assumes the average rate so far continues: 250 of 1000 bytes in 10 s is 25 per second, so 750
  // remaining gives 30. A finished download gives 0.
  return static_cast<std::uint64_t>(std::ceil(static_cast<double>(total - received) / rate));
}

std::string time_left_text(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s left";
  // Rounds up, so the text never promises less time than estimated: 61 s gives 2 min, and 3599 s
  // gives 60 min.
  if (seconds < 3600) return std::to_string((seconds + 59) / 60) + " min left";
  return std::to_string((seconds + 3599) / 3600) + " h left";
}

std::string running_amount_text(std::uint64_t received, std::uint64_t total, std::optional<std::uint64_t> left) {
  // A zero total counts as unknown, so any estimate in `left` is dropped too.
  if (total == 0) return size_text(received);
  std::string out = size_text(received) + " of " + size_text(total);
  if (left) out += ", " + time_left_text(*left);
  return out;
}

std::optional<WindowPart> next_part(std::span<const WindowPart> shown, std::optional<WindowPart> current,
                                    bool backwards) {
  if (shown.empty()) return std::nullopt;
  const auto at = current ? std::ranges::find(shown, *current) : shown.end();
  // With no current part, or one no longer shown, stepping enters at the first part, or the last
  // when going backwards.
  if (at == shown.end()) return backwards ? shown.back() : shown.front();
  const auto index = static_cast<std::size_t>(at - shown.begin());
  const std::size_t count = shown.size();
  // Wraps at both ends. Adding `count - 1` avoids unsigned underflow: from index 0 of 3, backwards
  // gives (0 + 3 - 1) % 3 = 2.
  return shown[backwards ? (index + count - 1) % count : (index + 1) % count];
}

}  // namespace shell::accessible
