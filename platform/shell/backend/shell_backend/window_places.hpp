#pragma once
// Where each window label was left: its size, whether it was maximised and,
// where the windowing system lets applications place windows, its position.
// Kept across closes and restarts in a small file, most recent label first,
// and read back forgivingly: whatever of the file cannot be understood is
// simply not remembered.
//
// Not thread-safe; the backend keeps one on its main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct WindowPlace {
  int width = 0;
  int height = 0;
  // The window's top-left corner; none where the windowing system places
  // windows itself.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool operator==(const WindowPlace&) const = default;
};

class WindowPlaces {
 public:
  // The labels kept; the least recently left go first.
  static constexpr std::size_t LIMIT = 300;
  // No window is kept larger than this in either direction.
  static constexpr int MAX_EXTENT = 32767;

  // What a state file says; nothing for a missing, truncated or garbled
  // file, and only the well-formed entries of a partly broken one.
  [[nodiscard]] static WindowPlaces parse(std::string_view text);
  // The file's text for what is kept now.
  [[nodiscard]] std::string serialize() const;

  // Everything `newer` keeps, remembered over what this keeps (in `newer`'s
  // order of recency, its most recent the most recent here).
  void remember_all(const WindowPlaces& newer);
  // The window `label` was left at `place`: it becomes the most recent.
  void remember(std::string_view label, const WindowPlace& place);
  // Where a new window of `label` should open: the label's own place, or
  // for a remote session window (`rd-*`) never seen before the size of the
  // session window left most recently; nothing means the window's defaults.
  [[nodiscard]] std::optional<WindowPlace> place_for(std::string_view label) const;

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string label;
    WindowPlace place;
  };
  std::vector<Entry> entries_;  // most recent first
};

// `place` made fit for the current screen: its size at least `min_width` x
// `min_height` (and no larger than MAX_EXTENT); a position that leaves too
// little of the window on every monitor in `monitors` (work areas) is moved
// onto the first of them, and the size shrunk to that monitor where it is
// larger, down to the minimum. Without monitors the position is dropped.
[[nodiscard]] WindowPlace fit_to_screen(WindowPlace place, int min_width, int min_height,
                                        std::span<const ScreenRect> monitors);

// Whether `label` names a remote session window.
[[nodiscard]] bool is_session_label(std::string_view label) noexcept;

// The file the places are kept in: PLACES_FILE in the application's folder
// PLACES_FOLDER under the user's state folder.
inline constexpr std::string_view PLACES_FOLDER = "qx-remote-desktop";
inline constexpr std::string_view PLACES_FILE = "windows.json";
// A file larger than this is not the application's (it holds a few
// kilobytes): it is not read, and windows open at their defaults.
inline constexpr std::size_t PLACES_MAX_BYTES = 1024 * 1024;

// The writes of that file, which run on workers (a window closed) and on the
// main thread (the application's end), in any order: each text is numbered
// when it is made, and a write of a text older than one already written is
// dropped, so an older text never replaces a newer one.
class PlacesWriter {
 public:
  // Writes the file's whole text; what it cannot write stays unremembered.
  using Write = std::function<void(const std::string& text)>;
  explicit PlacesWriter(Write write) : write_(std::move(write)) {}

  // The number of a text made now. Main thread.
  [[nodiscard]] std::uint64_t next() { return ++latest_; }
  // Writes `text`, numbered `generation`, unless a newer one is written.
  // Any thread; one write at a time.
  void write(std::uint64_t generation, const std::string& text);

 private:
  Write write_;
  std::uint64_t latest_ = 0;
  std::mutex lock_;
  std::uint64_t written_ = 0;
};

}  // namespace shell
