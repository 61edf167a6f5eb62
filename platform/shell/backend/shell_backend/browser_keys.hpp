#pragma once
// The keys and mouse buttons of a browser window that every window of the
// application answers: reload, reload past the cache, back and forward,
// find in the page and print it; and the window's own keys, fullscreen and
// zoom.

#include <cstdint>

namespace shell {

enum class BrowserAction : std::uint8_t { None, Reload, ReloadBypassCache, Back, Forward, Find, Print };

// The keys that matter here; everything else is Other. Plus is the key of
// "+" or "=" (and the keypad's +), Minus of "-" or "_" (and the keypad's
// -), Zero of "0" (and the keypad's 0, with or without Num Lock). Tab,
// Enter and Space (each also the keypad's, and Shift+Tab's own symbol)
// move between a page's buttons and press them: they type no text.
enum class BrowserKey : std::uint8_t { Other, F5, R, Left, Right, F, P, F11, Plus, Minus, Zero, Tab, Enter, Space };

// The modifiers held with a key (Caps Lock, Num Lock and the like left out).
struct KeyModifiers {
  bool control = false;
  bool shift = false;
  bool alt = false;
  // Super, Hyper, Meta: no browser key uses them.
  bool other = false;
};

// F5 and Ctrl+R reload, Shift+F5 and Ctrl+Shift+R reload past the cache,
// Alt+Left and Alt+Right go back and forward, Ctrl+F finds in the page and
// Ctrl+P prints it. Any other modifier held along makes it no browser key.
[[nodiscard]] BrowserAction browser_key_action(BrowserKey key, KeyModifiers modifiers) noexcept;

// The window's own keys, which stay the window's while a captured keyboard
// gives the browser keys above to the page.
enum class WindowKeyAction : std::uint8_t { None, Fullscreen, ZoomIn, ZoomOut, ZoomReset };

// F11 alone toggles fullscreen; Ctrl with plus, minus or zero zooms in, out
// or back (Shift may be held: it is part of the plus on most layouts).
[[nodiscard]] WindowKeyAction window_key_action(BrowserKey key, KeyModifiers modifiers) noexcept;

// The mouse's back (8) and forward (9) buttons.
[[nodiscard]] BrowserAction browser_button_action(unsigned button) noexcept;

}  // namespace shell
