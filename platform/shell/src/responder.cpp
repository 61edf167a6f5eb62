#include "shell/invocation.hpp"

#include <atomic>

namespace shell {

struct Responder::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::answer(Reply reply) const {
  if (!state_) return;
  if (state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(reply));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace shell
