#include "known_server.hpp"

#include <utility>

namespace settings {

KnownServerMemo::KnownServerMemo(const SettingsStore& settings) : settings_(settings) {}

void KnownServerMemo::with_server(std::function<void(const KnownServer&)> then) const {
  std::unique_lock lock(mutex_);
  if (state_ == State::Kept) {
    const KnownServer known = kept_;
    if (!known.known) judged_unknown_ = true;
    lock.unlock();
    then(known);
    return;
  }
  waiting_.push_back(std::move(then));
  if (state_ == State::Reading) return;
  state_ = State::Reading;
  const std::uint64_t started = generation_;
  lock.unlock();

  auto read = settings_.read_setting_or_error(SERVER_URL);

  lock.lock();
  KnownServer answer;
  if (generation_ != started) {
    // A settings command said what is stored while the read ran (or that it
    // is not known any more); the read may predate it.
    answer = kept_;
    state_ = told_ ? State::Kept : State::Unread;
  } else if (read) {
    answer = KnownServer{true, std::move(*read)};
    kept_ = answer;
    state_ = State::Kept;
  } else if (read.error().kind == credentials::Error::Kind::NoStorageAccess) {
    // No answer, so no prompt either: the next judgement tries again.
    state_ = State::Unread;
  } else {
    kept_ = KnownServer{};
    state_ = State::Kept;
  }
  if (!answer.known && !waiting_.empty()) judged_unknown_ = true;
  auto waiting = std::exchange(waiting_, {});
  lock.unlock();
  for (auto& waiter : waiting) waiter(answer);
}

bool KnownServerMemo::learned(std::optional<std::string> url) const {
  std::lock_guard lock(mutex_);
  const KnownServer now{true, std::move(url)};
  // Judgements were answered otherwise: the server was unknown to them, or
  // what was kept differs.
  const bool changed = judged_unknown_ || (state_ == State::Kept && kept_.url != now.url);
  judged_unknown_ = false;
  ++generation_;
  told_ = true;
  kept_ = now;
  if (state_ != State::Reading) state_ = State::Kept;
  return changed;
}

void KnownServerMemo::forget() const {
  std::lock_guard lock(mutex_);
  ++generation_;
  told_ = false;
  kept_ = KnownServer{};
  if (state_ != State::Reading) state_ = State::Unread;
}

}  // namespace settings
