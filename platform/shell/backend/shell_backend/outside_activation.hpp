#pragma once
// What a request from outside the application (a link, a later launch) may
// do with a window: bring it forward only as the desktop's focus-stealing
// prevention allows, never take the focus on its own. Pure functions, any
// thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/application.hpp"

namespace shell {

// How the backend brings a window forward for a request from outside.
struct OutsidePresentation {
  enum class Kind : std::uint8_t {
    // Asks the window manager to activate the window with the request's
    // token (and its time where there is one): the window manager decides
    // whether the focus moves.
    Present,
    // Takes nothing: the window only asks for the user's attention (the
    // urgency hint, a highlight in the task bar).
    MarkUrgent,
  };
  Kind kind = Kind::MarkUrgent;
  // With Present: the time of the user's input that started the launch.
  std::optional<std::uint32_t> time;

  friend bool operator==(const OutsidePresentation&, const OutsidePresentation&) = default;
};

// The launch time a startup-notification id carries at its end
// ("<anything>_TIME<decimal>"); nothing when it has none, when the number
// is not one (empty, signed, not all digits, above 32 bits) or is 0 (a
// launch that no input started).
[[nodiscard]] std::optional<std::uint32_t> startup_time(std::string_view token);

// The presentation for `activation`. `judged_by_time`: the window manager
// weighs a request for the focus by the time of the input behind it (X11),
// so a token without a time proves nothing there. An empty token is always
// MarkUrgent.
[[nodiscard]] OutsidePresentation outside_presentation(const OutsideActivation& activation, bool judged_by_time);

}  // namespace shell
