#include "shell/invocation.hpp"

#include <atomic>

namespace shell {

struct Responder::State {
  Sink sink;
  std::atomic<bool> answered{false};
  // A call whose every responder is gone unanswered still gets an answer,
  // so the page's promise never hangs on a handler's mistake.
  ~State() {
    if (!answered.exchange(true) && sink) sink(Reply::failure("the command ended without a reply"));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::answer(Reply reply) const {
  if (!state_) return;
  if (state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(reply));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace shell
