/*
 * Folds the several GDK symbols one key can produce (letter case, keypad, Shift variants) into a
 * single BrowserKey, so rules built on it need not know them.
 */
#pragma once
// A GDK key symbol as the core's key rules name it (BrowserKey). Main
// thread or any: a table, nothing more.

#include <gdk/gdk.h>

#include "shell_backend/browser_keys.hpp"

namespace shell::gtk {

// The symbol alone decides; modifiers are not seen here, so a rule that needs Ctrl or Shift takes
// them from the event.
inline BrowserKey browser_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_F5:
      return BrowserKey::F5;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return BrowserKey::R;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return BrowserKey::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return BrowserKey::Right;
    case GDK_KEY_f:
    case GDK_KEY_F:
      return BrowserKey::F;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return BrowserKey::P;
    case GDK_KEY_F11:
      return BrowserKey::F11;
    case GDK_KEY_plus:
    // On layouts such as US, plus is Shift with the equals key, so the unshifted press counts too.
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return BrowserKey::Plus;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return BrowserKey::Minus;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // Keypad 0 with Num Lock off.
    case GDK_KEY_KP_Insert:
      return BrowserKey::Zero;
    case GDK_KEY_Tab:
    // What Shift+Tab arrives as on X11.
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      return BrowserKey::Tab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return BrowserKey::Enter;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return BrowserKey::Space;
    default:
      return BrowserKey::Other;
  }
}

}  // namespace shell::gtk
