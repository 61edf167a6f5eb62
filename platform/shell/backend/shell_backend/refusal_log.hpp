#pragma once
// The log's lines for what windows refuse their pages, bounded whatever a
// page does: the same refusal again is counted, not written, until another
// one comes or a minute has passed, and each window writes at most
// REFUSAL_LINES lines a minute, then says how many it kept back. The texts
// come with their addresses cut already (cut_address). Main thread only; the
// clock is the caller's.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::size_t REFUSAL_LINES = 10;
inline constexpr std::chrono::seconds REFUSAL_PERIOD{60};

class RefusalLog {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // The lines to write now for the refusal `text` in the window `window`.
  [[nodiscard]] std::vector<std::string> refused(std::string_view window, std::string text, Time now);

  // What the window `window` still holds back, when it closes; it is
  // forgotten.
  [[nodiscard]] std::vector<std::string> closed(std::string_view window);

 private:
  struct Window {
    std::string last;
    std::size_t repeats = 0;  // of `last`, not written yet
    Time period_start{};
    std::size_t lines = 0;  // written in this period
    std::size_t held = 0;   // kept back in this period
    bool started = false;
  };
  static void settle(std::string_view name, Window& window, std::vector<std::string>& out);

  std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace shell
