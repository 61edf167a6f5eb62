#pragma once
// Time on the main loop: what the time is, and work to run once a delay has
// passed. Every timed rule of the core (a load with no answer, a page that
// hangs, the start-up waits, a failure page that tries again) asks a Clock,
// so that tests run those rules on a clock they move by hand.
//
// Main thread only: a timer is made, runs and is cancelled there.

#include <chrono>
#include <functional>
#include <utility>

namespace shell {

// One armed timer. It runs its work at most once; letting go of the handle
// (destroying it, assigning another, reset()) cancels it if it has not run.
// A timer's work may let go of its own handle, or arm a new one in its place.
class Timer {
 public:
  Timer() = default;
  // `cancel` stops the timer; called at most once, also after it has run.
  explicit Timer(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  Timer(Timer&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  ~Timer() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, {})) cancel();
  }
  // Whether a timer is held (it may have run meanwhile).
  [[nodiscard]] bool held() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  [[nodiscard]] virtual time_point now() = 0;
  // Runs `fn` on the main loop once `delay` has passed, unless the returned
  // timer is let go of first. Never runs `fn` before returning.
  [[nodiscard]] virtual Timer start_timer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

}  // namespace shell
