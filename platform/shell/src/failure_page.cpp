/*
 * Guards the actions of a failure page and tracks whether a server has answered. FailureTokens
 * ties the failure on show to a token; redeem accepts a fitting request that bears it, and for
 * `trust` also wants a gesture, a user who came to the window and a quiet period. AnswerWatch
 * tells its caller when to arm or disarm a timer and, through expired, which address was still
 * waiting.
 */
#include "shell_backend/failure_page.hpp"

#include <utility>

#include "shell_core/random_hex.hpp"

namespace shell {

// If no random value can be had the token is empty, and redeem refuses everything while it is.
std::string new_failure_token() { return random_hex(16).value_or(std::string()); }

std::string not_answering_text(std::string_view host) {
  std::string text(host.empty() ? std::string_view("The server") : host);
  text += " is not answering: nothing came back from the server within ";
  text += std::to_string(NO_ANSWER_TIMEOUT.count());
  text += " seconds.";
  return text;
}

void FailureTokens::issue(Failure failure, std::string token) {
  showing_ = failure;
  token_ = std::move(token);
  quiet_since_.reset();
}

void FailureTokens::shown(FailureClock::time_point now) {
  if (showing_ != Failure::None) quiet_since_ = now;
}

void FailureTokens::disturbed(FailureClock::time_point now) {
  if (quiet_since_) quiet_since_ = now;
}

void FailureTokens::presented_from_outside(bool focused) {
  user_came_ = false;
  awaiting_focus_ = !focused;
}

void FailureTokens::focus_gained(FailureClock::time_point now) {
  // The first focus after the window was presented unfocused is put down to that presenting and
  // does not count as the user's own arrival. It restarts a running quiet period all the same.
  if (!std::exchange(awaiting_focus_, false)) user_came_ = true;
  disturbed(now);
}

void FailureTokens::clicked() {
  user_came_ = true;
  awaiting_focus_ = false;
}

void FailureTokens::clear() {
  showing_ = Failure::None;
  token_.clear();
  quiet_since_.reset();
}

FailureAction FailureTokens::redeem(std::string_view what, std::string_view token, bool on_failure_page,
                                    Gesture gesture, FailureClock::time_point now) {
  if (!on_failure_page || token_.empty() || token != token_) return FailureAction::None;
  FailureAction action = FailureAction::None;
  if (what == "retry" && (showing_ == Failure::Load || showing_ == Failure::Certificate)) {
    action = FailureAction::Retry;
  } else if (what == "reload" && showing_ == Failure::Crash) {
    action = FailureAction::Reload;
  } else if (what == "trust" && showing_ == Failure::Certificate && gesture == Gesture::Yes && user_came_ &&
             quiet_since_ && now - *quiet_since_ >= TRUST_DELAY) {
    action = FailureAction::Trust;
  }
  // Spends the token, so a second request with it does nothing. A refused request leaves it in
  // place, so a `trust` sent too early can be repeated.
  if (action != FailureAction::None) clear();
  return action;
}

AnswerWatch::Timer AnswerWatch::step(LoadStep step, std::string_view uri, bool own_page) {
  switch (step) {
    case LoadStep::Started:
    case LoadStep::Redirected:
      // A redirect is an answer, but the request it sends on is a new wait.
      if (own_page || uri.empty()) {
        waiting_.clear();
        return Timer::Disarm;
      }
      waiting_ = std::string(uri);
      return Timer::Arm;
    case LoadStep::Responded:
    case LoadStep::Committed:
    case LoadStep::Finished:
    case LoadStep::Failed:
      if (waiting_.empty()) return Timer::Keep;
      waiting_.clear();
      return Timer::Disarm;
  }
  return Timer::Keep;
}

std::optional<std::string> AnswerWatch::expired() {
  if (waiting_.empty()) return std::nullopt;
  return std::exchange(waiting_, std::string());
}

}  // namespace shell
