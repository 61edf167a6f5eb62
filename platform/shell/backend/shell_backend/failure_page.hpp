#pragma once
// What a window's failure page may ask the shell to do. The page acts by
// navigating to the application's /action address with the token issued when
// the failure was put on show; a token acts once, only from the failure page
// itself, and only for an action that fits the failure. Trusting a
// certificate also needs the user's own click or key press.
//
// One per window; main thread only (plain data, no lock).

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

enum class Failure : std::uint8_t { None, Load, Certificate, Crash };
enum class FailureAction : std::uint8_t { None, Retry, Reload, Trust };

// Whether the request came from a user gesture: a click or a key press.
enum class Gesture : bool { No, Yes };

class FailureTokens {
 public:
  // A failure is now on show, with `token` (random, from the caller) as the
  // one its page acts with. An empty token makes the page's buttons inert.
  void issue(Failure failure, std::string token);
  // The window has left the failure (it went elsewhere, or retried by
  // itself): no token acts any more.
  void clear();
  [[nodiscard]] Failure showing() const { return showing_; }

  // The page at `on_failure_page` asked for `what` ("retry", "reload",
  // "trust") with `token`. The action to carry out, after which the token is
  // spent; or None, and nothing changes.
  [[nodiscard]] FailureAction redeem(std::string_view what, std::string_view token, bool on_failure_page,
                                     Gesture gesture);

 private:
  Failure showing_ = Failure::None;
  std::string token_;
};

}  // namespace shell
