// What the find bar says of the matches, step by step.

#include "shell_backend/find_matches.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shell::FIND_MATCH_LIMIT;
using shell::find_matches_text;
using shell::find_step_found;
using shell::FindMatches;
using shell::FindStep;

// FindMatches is written as {count, current}. The current match is counted from 1, and 0 means
// that its place is not known.
TEST(FindMatches, Steps) {
  struct Case {
    const char* why;
    FindMatches before;
    FindStep step;
    // For FindStep::First this is the number of matches; for the other steps only zero or not zero
    // matters.
    unsigned found;
    FindMatches after;
  };
  // Counts above the limit all become FIND_MATCH_LIMIT + 1 with place 0, so 0xFFFFFFFF and limit +
  // 1 give the same result. After {0, 0}, a step that finds something gives {1, 0}: there is at
  // least one match, but its place is unknown.
  const std::vector<Case> cases = {
      {"a new text starts at the first match", {}, FindStep::First, 3, {3, 1}},
      {"a new text starts over wherever the last one was", {5, 4}, FindStep::First, 2, {2, 1}},
      // A step's report says only that it found a match: the count stays.
      {"next moves on", {3, 1}, FindStep::Next, 1, {3, 2}},
      {"next wraps from the last match to the first", {3, 3}, FindStep::Next, 1, {3, 1}},
      {"previous moves back", {3, 2}, FindStep::Previous, 1, {3, 1}},
      {"previous wraps from the first match to the last", {3, 1}, FindStep::Previous, 1, {3, 3}},
      {"a single match stays the first", {1, 1}, FindStep::Next, 1, {1, 1}},
      {"a single match stays the first backwards too", {1, 1}, FindStep::Previous, 1, {1, 1}},
      {"from an unknown place the bar cannot tell", {4, 0}, FindStep::Previous, 1, {4, 0}},
      {"a step after nothing was counted", {0, 0}, FindStep::Next, 1, {1, 0}},
      {"a text no longer found", {3, 2}, FindStep::Next, 0, {0, 0}},
      {"a text not found", {}, FindStep::First, 0, {0, 0}},
      {"more than counted", {}, FindStep::First, FIND_MATCH_LIMIT + 1, {FIND_MATCH_LIMIT + 1, 0}},
      {"the web view's sign for too many", {3, 1}, FindStep::First, 0xFFFFFFFFU, {FIND_MATCH_LIMIT + 1, 0}},
      {"stepping past too many stays too many", {FIND_MATCH_LIMIT + 1, 0}, FindStep::Next, 1,
       {FIND_MATCH_LIMIT + 1, 0}},
      {"exactly the limit is counted", {}, FindStep::First, FIND_MATCH_LIMIT, {FIND_MATCH_LIMIT, 1}},
      {"and stepped through", {FIND_MATCH_LIMIT, FIND_MATCH_LIMIT}, FindStep::Next, 1, {FIND_MATCH_LIMIT, 1}},
  };
  for (const Case& c : cases) {
    // The trace adds the row's description to a failure, since the compared values alone would not
    // tell which case it was.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(find_step_found(c.before, c.step, c.found), c.after);
  }
}

TEST(FindMatches, Texts) {
  struct Case {
    FindMatches matches;
    const char* text;
  };
  // The place is shown only when it lies between 1 and the count; otherwise the count stands
  // alone, with "match" in the singular for 1. A count of limit + 1 is a marker and not a real
  // count, so it reads "More than 1000" and never 1001.
  const std::vector<Case> cases = {
      {{0, 0}, "No matches"},
      {{1, 1}, "1 of 1"},
      {{7, 2}, "2 of 7"},
      {{1, 0}, "1 match"},
      {{7, 0}, "7 matches"},
      // A place past the matches is no place.
      {{3, 4}, "3 matches"},
      {{FIND_MATCH_LIMIT, 1000}, "1000 of 1000"},
      {{FIND_MATCH_LIMIT + 1, 0}, "More than 1000 matches"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_matches_text(c.matches), c.text) << c.matches.count << " " << c.matches.current;
}

}  // namespace
