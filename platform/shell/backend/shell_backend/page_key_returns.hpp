#pragma once
// Key presses on their way through the page. The web view hands each key
// press to its page, which answers later; a press the page leaves unused
// comes back to the window for a second pass (the window's own keys), and
// the view, expecting it, lets that pass go on to its parents without
// sending it to the page again. The view counts on getting the press back
// itself: if the focus moved in between (Ctrl opened the find bar before
// the page answered Ctrl's press), the second pass goes to the widget that
// has the focus now, and the view lets its next new key go past the page
// instead: the first key typed into the page once the bar has closed is
// lost. So a press coming back while the view does not have the focus is
// given to the view, not to the focused widget.
//
// One per window, fed with the window system's key presses; main thread
// only.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace shell {

// A key press as the window system stamps it: its time and physical key
// tell one press from another (a key goes down again only after it went
// up); the symbol is checked too. All three are opaque here.
struct PageKeyPress {
  std::uint32_t time = 0;
  std::uint32_t code = 0;
  std::uint32_t symbol = 0;

  friend bool operator==(const PageKeyPress&, const PageKeyPress&) = default;
};

// How many presses the page may have unanswered, or answered as used (they
// never come back), before the oldest is forgotten.
inline constexpr std::size_t PAGE_KEYS_KEPT = 64;

class PageKeyReturns {
 public:
  // A key press reached the web view. True: a press the page had already,
  // coming back (the view passes it on, and so do we); false: a new one,
  // now on its way to the page.
  bool at_view(const PageKeyPress& press);

  // A key press reached the window, before the widget with the focus does.
  // True when it is a press the page had, coming back while the view does
  // not have the focus: the view must get it, not the focused widget.
  [[nodiscard]] bool misses_view(const PageKeyPress& press, bool view_focused) const;

  // Whether `press` is one the page had already, coming back: not a new
  // press of the user's.
  [[nodiscard]] bool returning(const PageKeyPress& press) const;

 private:
  // Presses sent to the page, oldest first.
  std::deque<PageKeyPress> sent_;
};

}  // namespace shell
