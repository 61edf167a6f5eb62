#pragma once
// The keys and mouse buttons of a browser window that every window of the
// application answers: reload, reload past the cache, back and forward,
// find in the page and print it.

#include <cstdint>

namespace shell {

enum class BrowserAction : std::uint8_t { None, Reload, ReloadBypassCache, Back, Forward, Find, Print };

// The keys that matter here; everything else is Other.
enum class BrowserKey : std::uint8_t { Other, F5, R, Left, Right, F, P };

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

// The mouse's back (8) and forward (9) buttons.
[[nodiscard]] BrowserAction browser_button_action(unsigned button) noexcept;

}  // namespace shell
