/*
 * Reads the time out of the startup token an outside activation brings, and uses it to decide
 * whether the activation leads to a presentation; an empty token gives the default result.
 */
#include "shell_backend/outside_activation.hpp"

#include <charconv>
#include <limits>

namespace shell {

std::optional<std::uint32_t> startup_time(std::string_view token) {
  constexpr std::string_view MARK = "_TIME";
  // The last mark counts, so a_TIME1_TIME250 gives 250.
  const auto at = token.rfind(MARK);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + MARK.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // Zero is X11's CurrentTime, which names no moment, and X11 times have 32 bits.
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

OutsidePresentation outside_presentation(const OutsideActivation& activation, bool judged_by_time) {
  if (activation.token.empty()) return {};
  const auto time = startup_time(activation.token);
  if (judged_by_time && !time) return {};
  return OutsidePresentation{OutsidePresentation::Kind::Present, time};
}

}  // namespace shell
