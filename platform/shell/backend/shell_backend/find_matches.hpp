#pragma once
// What a window's find bar says of the matches of its text in the page:
// how many there are and which of them is selected. The web view counts the
// matches when it looks for a new text, which starts at the page's first
// match; later steps only say whether they found one. The bar keeps count
// of where it is: each step moves one match on or back, wrapping around the
// page's ends. Pure functions, safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The most matches counted; past it the bar says "More than 1000 matches".
inline constexpr unsigned FIND_MATCH_LIMIT = 1000;

// The bar's entry before anything is typed, and its buttons' tooltips.
inline constexpr std::string_view FIND_PLACEHOLDER = "Find in page";
inline constexpr std::string_view FIND_PREVIOUS_TOOLTIP = "Previous match (Shift+Enter)";
inline constexpr std::string_view FIND_NEXT_TOOLTIP = "Next match (Enter)";

enum class FindStep : std::uint8_t { First, Next, Previous };

struct FindMatches {
  // 0: none; above FIND_MATCH_LIMIT: more than were counted.
  unsigned count = 0;
  // The selected match, from 1; 0 when the bar does not know which.
  unsigned current = 0;
  friend bool operator==(const FindMatches&, const FindMatches&) = default;
};

// Where the bar is after `step` found text: `found` is what the web view
// reported, the number of matches for a new text (anything above
// FIND_MATCH_LIMIT: more than were counted), 0 when nothing was found.
[[nodiscard]] FindMatches find_step_found(FindMatches before, FindStep step, unsigned found) noexcept;

// The bar's words: "No matches", "2 of 7", "1 match", "7 matches",
// "More than 1000 matches".
[[nodiscard]] std::string find_matches_text(FindMatches matches);

}  // namespace shell
