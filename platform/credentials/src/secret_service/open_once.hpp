#pragma once
// A handle that many threads share and one of them opens, with no lock held
// while it is opened (opening is a D-Bus round trip). While one open is in
// progress, a thread that may wait waits for it and takes its outcome; a
// thread that may not (the UI thread) opens a handle of its own instead.
// The first handle opened is the one shared.
//
// Handle: copyable, default-constructible, `explicit operator bool` (false:
// no handle).

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>

namespace credentials::secret_service {

template <typename Handle, typename Failure>
class OpenOnce {
 public:
  struct Got {
    Handle handle;
    bool reused;  // opened before this call asked (it may have gone stale since)
  };

  // The shared handle, or the outcome of `open()` (std::expected<Handle, Failure>).
  template <typename Open>
  std::expected<Got, Failure> get(bool may_wait, Open&& open) {
    std::unique_lock guard(lock_);
    if (shared_) return Got{shared_, true};
    if (opening_ && may_wait) {
      const std::uint64_t seen = opens_ended_;
      open_ended_.wait(guard, [&] { return opens_ended_ != seen; });
      if (shared_) return Got{shared_, true};
      if (last_failure_) return std::unexpected(*last_failure_);
    }
    // Nobody is opening, or this thread may not wait. Only the first
    // opener's outcome is what waiting threads get.
    const bool for_everyone = !opening_;
    opening_ = true;
    guard.unlock();

    std::expected<Handle, Failure> opened = std::forward<Open>(open)();

    guard.lock();
    if (opened && !shared_) shared_ = *opened;
    if (for_everyone) {
      opening_ = false;
      if (!opened) last_failure_ = opened.error();
      ++opens_ended_;
      guard.unlock();
      open_ended_.notify_all();
    }
    if (!opened) return std::unexpected(std::move(opened.error()));
    return Got{std::move(*opened), false};
  }

  // Gives up the shared handle if it still is `stale`; returns it to be
  // closed by the caller, outside any lock.
  template <typename Same>
  std::optional<Handle> take_if(Same&& is_stale) {
    std::lock_guard guard(lock_);
    if (!shared_ || !std::forward<Same>(is_stale)(shared_)) return std::nullopt;
    return std::exchange(shared_, Handle{});
  }

  // Gives up the shared handle, if any.
  Handle take() {
    std::lock_guard guard(lock_);
    return std::exchange(shared_, Handle{});
  }

 private:
  std::mutex lock_;
  std::condition_variable open_ended_;
  Handle shared_{};
  bool opening_ = false;
  std::uint64_t opens_ended_ = 0;
  std::optional<Failure> last_failure_;  // of the last open for everyone that failed
};

}  // namespace credentials::secret_service
