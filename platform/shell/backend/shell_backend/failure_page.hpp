#pragma once
// What a window's failure page may ask the shell to do, and when a load has
// failed by saying nothing at all.
//
// The page acts by navigating to the application's /action address with the
// token issued when the failure was put on show; a token acts once, only
// from the failure page itself, and only for an action that fits the
// failure. Trusting a certificate also needs the user's own click or key
// press, made once the page has been on show, undisturbed, for a moment:
// keys typed for the page before it (a sign-in form that sent the window to
// the untrusted server) must not press the button.
//
// One of each per window; main thread only (plain data, no lock).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

using FailureClock = std::chrono::steady_clock;

// How long a window's top-level load may wait for the first sign of an
// answer (the response's headers) before it is given up.
inline constexpr std::chrono::seconds NO_ANSWER_TIMEOUT{30};
// How long a web process may stay silent before the window offers to stop
// it ("Wait" or "Stop"), and after "Wait" before it offers again.
inline constexpr std::chrono::milliseconds NOT_RESPONDING_DELAY{2000};
inline constexpr std::chrono::milliseconds NOT_RESPONDING_AGAIN{10000};
// That bar's words and its two buttons (each has its first letter as its
// access key where the platform marks one).
inline constexpr std::string_view NOT_RESPONDING_TEXT = "The page is not responding";
inline constexpr std::string_view NOT_RESPONDING_WAIT = "Wait";
inline constexpr std::string_view NOT_RESPONDING_STOP = "Stop";
// Network changes come in bursts: a window showing a failed load retries
// once the network has been back this long.
inline constexpr std::chrono::milliseconds NETWORK_SETTLE{1000};
// How long the windows' first loads wait for the start-up reads.
inline constexpr std::chrono::milliseconds START_WAIT{3000};
// How long the certificate page must have been on show, with the window
// focused and no text typed into it, before "Trust" acts.
inline constexpr std::chrono::milliseconds TRUST_DELAY{1000};

// The failure page's reason for a load given up after NO_ANSWER_TIMEOUT.
[[nodiscard]] std::string not_answering_text(std::string_view host);

enum class Failure : std::uint8_t { None, Load, Certificate, Crash };
enum class FailureAction : std::uint8_t { None, Retry, Reload, Trust };

// Whether the request came from a user gesture: a click or a key press.
enum class Gesture : bool { No, Yes };

// A token for a failure page: 128 bits from the operating system, as hex;
// empty (the page's buttons inert) when it gives none.
[[nodiscard]] std::string new_failure_token();

class FailureTokens {
 public:
  // A failure is now on its way to the screen, with `token` (random, from
  // the caller) as the one its page acts with. An empty token makes the
  // page's buttons inert.
  void issue(Failure failure, std::string token);
  // The failure page has loaded and is on show.
  void shown(FailureClock::time_point now);
  // Something the user may not have looked past yet: the window got the
  // focus again, or a key that types text was pressed in it. "Trust" waits
  // for TRUST_DELAY after the last of these, as after the page showed.
  void disturbed(FailureClock::time_point now);
  // The window was brought forward for a request from outside (a link, a
  // later launch) while it had the focus or not: "Trust" acts only once
  // the user has clicked into the window or switched to it since, so keys
  // the user was typing into another program never press it.
  void presented_from_outside(bool focused);
  // The window gained the focus at `now`: the user's switch to it, unless
  // it is the window manager's answer to a presentation from outside.
  // Disturbs the page either way.
  void focus_gained(FailureClock::time_point now);
  // The user clicked into the window's page.
  void clicked();
  // The window has left the failure (it went elsewhere, or retried by
  // itself): no token acts any more.
  void clear();
  [[nodiscard]] Failure showing() const { return showing_; }

  // The page at `on_failure_page` asked for `what` ("retry", "reload",
  // "trust") with `token` at `now`. The action to carry out, after which the
  // token is spent; or None, and nothing changes.
  [[nodiscard]] FailureAction redeem(std::string_view what, std::string_view token, bool on_failure_page,
                                     Gesture gesture, FailureClock::time_point now);

 private:
  Failure showing_ = Failure::None;
  std::string token_;
  // Since when the page has been on show undisturbed; none until it shows.
  std::optional<FailureClock::time_point> quiet_since_;
  // The user has come to the window since it was last presented from
  // outside (true until it is).
  bool user_came_ = true;
  // Presented from outside without the focus: the next focus gain is the
  // window manager's answer.
  bool awaiting_focus_ = false;
};

// The steps of a window's top-level load that matter for the time-out.
enum class LoadStep : std::uint8_t {
  Started,     // a request for a new document went out
  Redirected,  // the server answered with a redirect: a new request went out
  Responded,   // the response's headers arrived
  Committed,   // the document's first data arrived
  Finished,    // done, however it ended
  Failed,
};

// Watches one window's top-level load for a server that takes the
// connection and then says nothing. It is fed the load's steps and says what
// to do with the window's one timer; when that timer runs out after
// NO_ANSWER_TIMEOUT, expired() names the load to give up. Once any answer
// has started to arrive the load is never cut short (slow pages, downloads,
// streams); loads inside the page (images, scripts, frames) are not watched.
class AnswerWatch {
 public:
  enum class Timer : std::uint8_t { Keep, Arm, Disarm };

  // `own_page`: the address is one of the application's own pages, which
  // never wait on a network.
  [[nodiscard]] Timer step(LoadStep step, std::string_view uri, bool own_page);
  // The timer ran out: the address whose load to stop and show as not
  // answering, or nothing if it has been answered meanwhile.
  [[nodiscard]] std::optional<std::string> expired();

 private:
  std::string waiting_;  // the address still waiting for an answer; empty: none
};

}  // namespace shell
