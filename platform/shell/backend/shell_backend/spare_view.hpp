#pragma once
// When to keep a spare web view ready for the next window. Starting a web
// process (and its sandbox) is most of the time a new window takes before its
// page can load, so one view, its process already started and nothing
// loaded, waits for the next window that opens. It is made only while the
// application is idle (some page has loaded and none is loading), never
// while a page would compete with it, and never again after spares kept
// being lost (a process that cannot stay up) until a window took one.
//
// Platform-free: the backend reports what happened and asks what to do.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "shell_backend/clock.hpp"

namespace shell {

class SparePlan {
 public:
  // Spares lost in a row (their process ended before any window took one)
  // after which no more are made.
  static constexpr int LOSSES_MAX = 3;
  // How long the application must have been idle before a spare is made.
  static constexpr unsigned QUIET_MS = 800;

  // A window's top frame started or ended a load (finished or failed);
  // a window that closed is loading no more.
  void page_loading(std::string_view label);
  void page_settled(std::string_view label);
  void window_gone(std::string_view label);

  // A spare's web process is being started; it is up (a window may take
  // the spare); a window took it; it was lost (its process ended, or it
  // could not start).
  void spare_started();
  void spare_ready();
  void spare_taken();
  void spare_lost();
  // The application is ending: no spare any more.
  void stop();

  // Whether a spare should be started now (after QUIET_MS of this).
  [[nodiscard]] bool should_make() const;
  // Whether a window may take the spare now.
  [[nodiscard]] bool ready() const { return spare_ == Spare::Ready; }

 private:
  enum class Spare : std::uint8_t { None, Starting, Ready };
  std::set<std::string, std::less<>> loading_;
  Spare spare_ = Spare::None;
  bool page_loaded_ = false;
  bool stopped_ = false;
  int losses_ = 0;
};

// The plan on the main loop's clock: once the plan has wanted a spare for
// QUIET_MS without anything happening meanwhile (counted from the last
// report, so a page that starts loading puts it off again), `make` is asked
// to start one. The backend reports to this instead of to the plan.
class SpareKeeper {
 public:
  // `make` starts a spare's web process; it reports back through
  // spare_ready or spare_lost, possibly before it returns.
  SpareKeeper(Clock& clock, std::function<void()> make);

  void page_loading(std::string_view label);
  void page_settled(std::string_view label);
  void window_gone(std::string_view label);
  // The window `label` opens and its page loads next: true when it takes
  // the spare (which is then no longer the keeper's).
  [[nodiscard]] bool window_opening(std::string_view label);
  void spare_ready();
  void spare_lost();
  void stop();

  [[nodiscard]] const SparePlan& plan() const { return plan_; }

 private:
  // Arms the wait afresh when the plan wants a spare, else disarms it.
  void changed();

  Clock& clock_;
  std::function<void()> make_;
  SparePlan plan_;
  Timer quiet_;
};

}  // namespace shell
