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
#include <set>
#include <string>
#include <string_view>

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

}  // namespace shell
