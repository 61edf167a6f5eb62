#pragma once
// A clock that moves only when the test says so: timers are a queue, and
// advance() runs those that fall due, in time order (then in the order they
// were armed), each at its own moment.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell_backend/clock.hpp"

namespace fakes {

class FakeClock final : public shell::Clock {
 public:
  time_point now() override { return now_; }

  shell::Timer start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, next_++, std::move(fn)});
    queue_.push_back(entry);
    std::weak_ptr<Entry> weak = entry;
    return shell::Timer([weak] {
      if (auto held = weak.lock()) held->fn = nullptr;
    });
  }

  // Moves the time on by `by`, running every timer due meanwhile (also those
  // armed by a timer's work).
  void advance(std::chrono::milliseconds by) {
    const time_point until = now_ + by;
    while (auto entry = next_due(until)) {
      now_ = entry->due;
      auto fn = std::exchange(entry->fn, nullptr);
      fn();
    }
    now_ = until;
  }
  // How long until the next armed timer, or nothing when none is armed.
  [[nodiscard]] std::optional<std::chrono::milliseconds> next_timer() {
    prune();
    if (queue_.empty()) return std::nullopt;
    const auto first = std::min_element(queue_.begin(), queue_.end(), earlier);
    return std::chrono::duration_cast<std::chrono::milliseconds>((*first)->due - now_);
  }
  [[nodiscard]] std::size_t armed() {
    prune();
    return queue_.size();
  }

 private:
  struct Entry {
    time_point due;
    unsigned long order;
    std::function<void()> fn;  // empty once run or cancelled
  };
  static bool earlier(const std::shared_ptr<Entry>& a, const std::shared_ptr<Entry>& b) {
    return a->due != b->due ? a->due < b->due : a->order < b->order;
  }
  void prune() {
    std::erase_if(queue_, [](const std::shared_ptr<Entry>& e) { return !e->fn; });
  }
  std::shared_ptr<Entry> next_due(time_point until) {
    prune();
    if (queue_.empty()) return nullptr;
    const auto first = std::min_element(queue_.begin(), queue_.end(), earlier);
    if ((*first)->due > until) return nullptr;
    auto entry = *first;
    queue_.erase(first);
    return entry;
  }

  time_point now_{};
  unsigned long next_ = 0;
  std::vector<std::shared_ptr<Entry>> queue_;
};

}  // namespace fakes
