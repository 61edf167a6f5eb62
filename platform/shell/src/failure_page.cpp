#include "shell_backend/failure_page.hpp"

#include <utility>

namespace shell {

void FailureTokens::issue(Failure failure, std::string token) {
  showing_ = failure;
  token_ = std::move(token);
}

void FailureTokens::clear() {
  showing_ = Failure::None;
  token_.clear();
}

FailureAction FailureTokens::redeem(std::string_view what, std::string_view token, bool on_failure_page,
                                    Gesture gesture) {
  if (!on_failure_page || token_.empty() || token != token_) return FailureAction::None;
  FailureAction action = FailureAction::None;
  if (what == "retry" && (showing_ == Failure::Load || showing_ == Failure::Certificate)) {
    action = FailureAction::Retry;
  } else if (what == "reload" && showing_ == Failure::Crash) {
    action = FailureAction::Reload;
  } else if (what == "trust" && showing_ == Failure::Certificate && gesture == Gesture::Yes) {
    action = FailureAction::Trust;
  }
  if (action != FailureAction::None) clear();
  return action;
}

}  // namespace shell
