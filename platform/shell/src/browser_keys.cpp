#include "shell_backend/browser_keys.hpp"

namespace shell {

BrowserAction browser_key_action(BrowserKey key, KeyModifiers modifiers) noexcept {
  if (modifiers.other) return BrowserAction::None;
  const bool control = modifiers.control;
  const bool shift = modifiers.shift;
  const bool alt = modifiers.alt;
  switch (key) {
    case BrowserKey::F5:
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
      break;
  }
  return BrowserAction::None;
}

BrowserAction browser_button_action(unsigned button) noexcept {
  if (button == 8) return BrowserAction::Back;
  if (button == 9) return BrowserAction::Forward;
  return BrowserAction::None;
}

}  // namespace shell
