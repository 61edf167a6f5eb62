/*
 * Thins out refusal messages per window name and hands back the lines to log, without writing them
 * itself. Within a period, refused() passes on a limited number of lines, counts immediate repeats
 * and counts what goes over the limit. Those counts come out as summary lines on a later refusal
 * or in closed(), as no timer is involved.
 */
#include "shell_backend/refusal_log.hpp"

namespace shell {

namespace {

std::string repeated_line(std::size_t repeats, const std::string& text) {
  return "the same again " + std::to_string(repeats) + " more time" + (repeats == 1 ? "" : "s") + ": " + text;
}

}  // namespace

// Reports what was counted but not yet told, then zeroes both counts so nothing is reported twice.
void RefusalLog::settle(std::string_view name, Window& window, std::vector<std::string>& out) {
  if (window.repeats > 0) out.push_back(repeated_line(window.repeats, window.last));
  if (window.held > 0)
    out.push_back(std::to_string(window.held) + " more refusal" + (window.held == 1 ? "" : "s") + " in window " +
                  std::string(name) + " not logged");
  window.repeats = 0;
  window.held = 0;
}

std::vector<std::string> RefusalLog::refused(std::string_view name, std::string text, Time now) {
  std::vector<std::string> out;
  auto it = windows_.find(name);
  if (it == windows_.end()) it = windows_.emplace(std::string(name), Window{}).first;
  Window& window = it->second;
  // A period begins with a refusal, not on a fixed clock tick. The old counts are settled first,
  // so their lines come before the new one.
  if (!window.started || now - window.period_start >= REFUSAL_PERIOD) {
    settle(name, window, out);
    window.period_start = now;
    window.lines = 0;
    window.started = true;
    // A minute on, the same refusal is news again.
    window.last.clear();
  }
  // Repeats use up none of the period's lines.
  if (text == window.last) {
    ++window.repeats;
    return out;
  }
  if (window.repeats > 0) {
    out.push_back(repeated_line(window.repeats, window.last));
    window.repeats = 0;
  }
  if (window.lines < REFUSAL_LINES) {
    ++window.lines;
    window.last = text;
    out.push_back(std::move(text));
  } else {
    // `last` still names the last line given out, so a repeat of that line is counted as a repeat
    // even after the limit.
    ++window.held;
  }
  return out;
}

std::vector<std::string> RefusalLog::closed(std::string_view name) {
  std::vector<std::string> out;
  if (auto it = windows_.find(name); it != windows_.end()) {
    settle(name, it->second, out);
    windows_.erase(it);
  }
  return out;
}

}  // namespace shell
