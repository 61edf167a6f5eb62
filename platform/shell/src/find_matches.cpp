#include "shell_backend/find_matches.hpp"

#include <string>

namespace shell {

FindMatches find_step_found(FindMatches before, FindStep step, unsigned found) noexcept {
  if (found == 0) return {};
  if (step == FindStep::First) {
    if (found > FIND_MATCH_LIMIT) return {FIND_MATCH_LIMIT + 1, 0};
    return {found, 1};
  }
  // A step keeps the count; from a place the bar does not know (too many
  // to count, or no count at all) it lands somewhere it cannot tell.
  if (before.count == 0) return {found, 0};
  if (before.current == 0 || before.current > before.count) return {before.count, 0};
  const unsigned count = before.count;
  if (step == FindStep::Next) return {count, before.current == count ? 1 : before.current + 1};
  return {count, before.current == 1 ? count : before.current - 1};
}

std::string find_matches_text(FindMatches matches) {
  if (matches.count == 0) return "No matches";
  if (matches.count > FIND_MATCH_LIMIT) return "More than " + std::to_string(FIND_MATCH_LIMIT) + " matches";
  if (matches.current >= 1 && matches.current <= matches.count)
    return std::to_string(matches.current) + " of " + std::to_string(matches.count);
  return matches.count == 1 ? "1 match" : std::to_string(matches.count) + " matches";
}

}  // namespace shell
