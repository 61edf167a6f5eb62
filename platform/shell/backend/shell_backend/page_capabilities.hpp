#pragma once
// What a window offers its page beyond the script bridge, decided without
// the window toolkit: the zoom steps and the zoom each window label keeps
// while the application runs, the labels of script-opened windows, and
// which documents may read the clipboard or open such a window.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell_backend/bridge_host.hpp"

namespace shell {

enum class ZoomStep : std::uint8_t { In, Out, Reset };

// The next zoom level from `current` (1.0 is 100%): the nearest of the
// fixed steps from 30% to 300% beyond the current level, the end step when
// there is none, 1.0 for Reset.
[[nodiscard]] double next_zoom_level(double current, ZoomStep step) noexcept;

// The zoom of each window label: a window closed and opened again under the
// same label gets the zoom it had.
class ZoomMemory {
 public:
  [[nodiscard]] double level(std::string_view label) const;
  // Applies `step` to the label's level, keeps and returns the result.
  double step(std::string_view label, ZoomStep step);

 private:
  std::map<std::string, double, std::less<>> levels_;
};

// Labels of windows that a page opened with `window.open`: "popup:<n>",
// which the labels of the application's windows (main, dashboard, recent,
// rd-*) never are and the permission manifest grants nothing. Skips labels
// that `taken` reports in use.
class PopupLabels {
 public:
  template <class Taken>
  std::string next(Taken&& taken) {
    for (;;) {
      std::string label = "popup:" + std::to_string(++counter_);
      if (!taken(label)) return label;
    }
  }

 private:
  std::uint64_t counter_ = 0;
};

// The title of a window that takes its page's: the page's title, else its
// address while it has none.
[[nodiscard]] std::string page_window_title(std::string_view page_title, std::string_view uri);

// Where a pop-up may go: `about:blank` (or no address yet, which the page
// fills in itself) and `http(s)` addresses only.
[[nodiscard]] bool popup_target_allowed(std::string_view uri);

// A pop-up's size: as its opener asked (0 or less: not asked), else
// POPUP_WIDTH x POPUP_HEIGHT; then at least POPUP_MIN and at most the
// screen's work area (never below POPUP_MIN).
inline constexpr int POPUP_WIDTH = 800;
inline constexpr int POPUP_HEIGHT = 640;
inline constexpr int POPUP_MIN = 200;
struct PopupSize {
  int width;
  int height;
  bool operator==(const PopupSize&) const = default;
};
[[nodiscard]] PopupSize popup_size(PopupSize asked, PopupSize work_area);

// Whether the window's current document may use the capabilities kept for
// the configured server's pages (reading the clipboard, opening a sign-in
// window). `document` is the bridge host's record of the window's top-frame
// document and `view_url` what the web view shows now: the document must
// have been judged a page of the server, and the view must still show a page
// of that document's origin (a new document may be on screen before its
// start reaches the host). Anything else, including a pending verdict,
// is no.
[[nodiscard]] bool server_document_showing(const Document* document, std::string_view view_url);

}  // namespace shell
