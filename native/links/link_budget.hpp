#pragma once
// How many new windows links may open: a program (or a page the user's
// browser lets launch links) could otherwise fill the desktop with session
// windows and web processes. A link for a window that is open only brings
// it forward and is not counted here.
//
// Threads: any; the links of one burst are judged on several workers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

namespace links {

using LinkClock = std::chrono::steady_clock;

// At most this many new windows from links within LINK_WINDOWS_SPAN.
inline constexpr std::size_t LINK_WINDOWS_MAX = 4;
inline constexpr std::chrono::seconds LINK_WINDOWS_SPAN{30};

// The notification of a link refused for that.
inline constexpr std::string_view TOO_MANY =
    "Links not opened: too many new windows from links at once. Open the link again in a moment";

class LinkBudget {
 public:
  enum class Verdict : std::uint8_t {
    Open,
    // Refused; the user is told (the first refusal of a burst).
    Refuse,
    // Refused; the user was told of this burst already.
    RefuseQuietly,
  };

  // A link asks for a new window at `now`. Open while fewer than
  // LINK_WINDOWS_MAX windows were opened for links in the LINK_WINDOWS_SPAN
  // before `now`; a refusal is told once per span (again once the span
  // since the last told refusal has passed, or after a window opened).
  [[nodiscard]] Verdict admit(LinkClock::time_point now);

 private:
  std::mutex mutex_;
  std::deque<LinkClock::time_point> opened_;  // oldest first, within the span
  bool told_ = false;
  LinkClock::time_point told_at_{};
};

}  // namespace links
