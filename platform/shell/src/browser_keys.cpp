/*
 * Maps key presses and mouse buttons to actions, with None for whatever is not a shortcut. The
 * functions are pure, and the page actions and window actions share no key, so one press gives an
 * action from at most one of the two key functions.
 */
#include "shell_backend/browser_keys.hpp"

namespace shell {

BrowserAction browser_key_action(BrowserKey key, KeyModifiers modifiers) noexcept {
  // A modifier beyond the three known ones cancels the shortcut.
  if (modifiers.other) return BrowserAction::None;
  const bool control = modifiers.control;
  const bool shift = modifiers.shift;
  const bool alt = modifiers.alt;
  // There is no default case, so a compiler can warn when a key is added to the enum but not here.
  switch (key) {
    case BrowserKey::F5:
      // F5 takes only Shift: Shift+F5 bypasses the cache, Ctrl+F5 does nothing.
      if (control || alt) return BrowserAction::None;
      return shift ? BrowserAction::ReloadBypassCache : BrowserAction::Reload;
    case BrowserKey::R:
      if (!control || alt) return BrowserAction::None;
      return shift ? BrowserAction::ReloadBypassCache : BrowserAction::Reload;
    case BrowserKey::Left:
      return alt && !control && !shift ? BrowserAction::Back : BrowserAction::None;
    case BrowserKey::Right:
      return alt && !control && !shift ? BrowserAction::Forward : BrowserAction::None;
    case BrowserKey::F:
      return control && !shift && !alt ? BrowserAction::Find : BrowserAction::None;
    case BrowserKey::P:
      return control && !shift && !alt ? BrowserAction::Print : BrowserAction::None;
    case BrowserKey::Other:
    case BrowserKey::F11:
    case BrowserKey::Plus:
    case BrowserKey::Minus:
    case BrowserKey::Zero:
    case BrowserKey::Tab:
    case BrowserKey::Enter:
    case BrowserKey::Space:
      break;
  }
  return BrowserAction::None;
}

WindowKeyAction window_key_action(BrowserKey key, KeyModifiers modifiers) noexcept {
  if (modifiers.other || modifiers.alt) return WindowKeyAction::None;
  // Tested before the Control check below, which would otherwise turn F11 away, as it counts only
  // without modifiers.
  if (key == BrowserKey::F11)
    return modifiers.control || modifiers.shift ? WindowKeyAction::None : WindowKeyAction::Fullscreen;
  if (!modifiers.control) return WindowKeyAction::None;
  // Shift is not looked at here, so Ctrl+Shift+Plus zooms too; many keyboard layouts need Shift to
  // type a plus.
  switch (key) {
    case BrowserKey::Plus: return WindowKeyAction::ZoomIn;
    case BrowserKey::Minus: return WindowKeyAction::ZoomOut;
    case BrowserKey::Zero: return WindowKeyAction::ZoomReset;
    default: return WindowKeyAction::None;
  }
}

BrowserAction browser_button_action(unsigned button) noexcept {
  if (button == 8) return BrowserAction::Back;
  if (button == 9) return BrowserAction::Forward;
  return BrowserAction::None;
}

}  // namespace shell
