// Which keys and mouse buttons reload, go back and forward, find, print,
// fullscreen and zoom.

#include <gtest/gtest.h>

#include <vector>

#include "shell_backend/browser_keys.hpp"

namespace {

using shell::BrowserAction;
using shell::BrowserKey;
using shell::KeyModifiers;

// Tables of key, modifiers and expected action are run through browser_key_action and
// window_key_action, and mouse buttons through browser_button_action. The two key functions split
// the keys between them: the second test expects None from window_key_action for Ctrl+R and plain
// F5, and None from browser_key_action for the four window keys with Control held. A chord matches
// only with the modifiers its row lists, so much of each table holds near misses that must yield
// None. The tests share no state, and their order does not matter.
TEST(BrowserKeys, MapKeysWithTheirModifiers) {
  const KeyModifiers none{};
  const KeyModifiers ctrl{.control = true};
  const KeyModifiers shift{.shift = true};
  const KeyModifiers ctrl_shift{.control = true, .shift = true};
  const KeyModifiers alt{.alt = true};
  const KeyModifiers alt_shift{.shift = true, .alt = true};
  const KeyModifiers ctrl_alt{.control = true, .alt = true};
  // The `other` flag stands for a modifier besides Control, Shift and Alt. Holding it must spoil a
  // chord that would otherwise match: Ctrl+R reloads, but Ctrl+R with `other` gives None.
  const KeyModifiers super{.other = true};
  const KeyModifiers ctrl_super{.control = true, .other = true};
  struct Case {
    BrowserKey key;
    KeyModifiers modifiers;
    BrowserAction action;
  };
  // Modifiers are compared as a whole set, not as "at least these". F5 reloads with none and
  // bypasses the cache with Shift, yet gives None with Control or Alt; R needs Control for either
  // kind of reload.
  const std::vector<Case> cases = {
      {BrowserKey::F5, none, BrowserAction::Reload},
      {BrowserKey::R, ctrl, BrowserAction::Reload},
      {BrowserKey::F5, shift, BrowserAction::ReloadBypassCache},
      {BrowserKey::R, ctrl_shift, BrowserAction::ReloadBypassCache},
      {BrowserKey::Left, alt, BrowserAction::Back},
      {BrowserKey::Right, alt, BrowserAction::Forward},
      {BrowserKey::F, ctrl, BrowserAction::Find},
      {BrowserKey::P, ctrl, BrowserAction::Print},
      // Typing: plain letters and arrows belong to the page.
      {BrowserKey::R, none, BrowserAction::None},
      {BrowserKey::R, shift, BrowserAction::None},
      {BrowserKey::Left, none, BrowserAction::None},
      {BrowserKey::Right, shift, BrowserAction::None},
      {BrowserKey::F, none, BrowserAction::None},
      {BrowserKey::P, shift, BrowserAction::None},
      // Word-wise selection and other chords are not browser keys.
      {BrowserKey::Left, ctrl, BrowserAction::None},
      {BrowserKey::Left, alt_shift, BrowserAction::None},
      {BrowserKey::Right, ctrl_alt, BrowserAction::None},
      {BrowserKey::F5, ctrl, BrowserAction::None},
      {BrowserKey::F5, alt, BrowserAction::None},
      {BrowserKey::R, ctrl_alt, BrowserAction::None},
      // Ctrl+Shift+F and Ctrl+Shift+P are left to the page (and Ctrl+Alt+P
      // to the desktop).
      {BrowserKey::F, ctrl_shift, BrowserAction::None},
      {BrowserKey::P, ctrl_shift, BrowserAction::None},
      {BrowserKey::P, ctrl_alt, BrowserAction::None},
      {BrowserKey::F, ctrl_super, BrowserAction::None},
      {BrowserKey::F5, super, BrowserAction::None},
      {BrowserKey::R, ctrl_super, BrowserAction::None},
      {BrowserKey::Other, ctrl, BrowserAction::None},
      {BrowserKey::Other, none, BrowserAction::None},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the message spells out the key's
  // number and all four modifier flags, because a row has no name of its own to find it by.
  for (const Case& c : cases)
    EXPECT_EQ(shell::browser_key_action(c.key, c.modifiers), c.action)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.modifiers.control << " shift " << c.modifiers.shift
        << " alt " << c.modifiers.alt << " other " << c.modifiers.other;
}

TEST(BrowserKeys, TheWindowsOwnKeys) {
  using shell::WindowKeyAction;
  const KeyModifiers none{};
  const KeyModifiers ctrl{.control = true};
  const KeyModifiers shift{.shift = true};
  const KeyModifiers ctrl_shift{.control = true, .shift = true};
  const KeyModifiers ctrl_alt{.control = true, .alt = true};
  const KeyModifiers ctrl_super{.control = true, .other = true};
  struct Case {
    BrowserKey key;
    KeyModifiers modifiers;
    WindowKeyAction action;
  };
  // Shift is tolerated only where the zoom rows say so: Ctrl+Shift+Minus still zooms out, while
  // Shift+F11 does nothing. Alt or `other` on top of Control turns zooming off, as Ctrl+Alt+Minus
  // and the `other` row for Zero show.
  const std::vector<Case> cases = {
      {BrowserKey::F11, none, WindowKeyAction::Fullscreen},
      {BrowserKey::F11, shift, WindowKeyAction::None},
      {BrowserKey::F11, ctrl, WindowKeyAction::None},
      {BrowserKey::Plus, ctrl, WindowKeyAction::ZoomIn},
      // Shift is part of the plus on most layouts.
      {BrowserKey::Plus, ctrl_shift, WindowKeyAction::ZoomIn},
      {BrowserKey::Minus, ctrl, WindowKeyAction::ZoomOut},
      {BrowserKey::Minus, ctrl_shift, WindowKeyAction::ZoomOut},
      {BrowserKey::Zero, ctrl, WindowKeyAction::ZoomReset},
      // Typed, or chords of the desktop's.
      {BrowserKey::Plus, none, WindowKeyAction::None},
      {BrowserKey::Zero, shift, WindowKeyAction::None},
      {BrowserKey::Minus, ctrl_alt, WindowKeyAction::None},
      {BrowserKey::Zero, ctrl_super, WindowKeyAction::None},
      // The browser keys are not the window's own.
      {BrowserKey::R, ctrl, WindowKeyAction::None},
      {BrowserKey::F5, none, WindowKeyAction::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::window_key_action(c.key, c.modifiers), c.action)
        << "key " << static_cast<int>(c.key) << " ctrl " << c.modifiers.control << " shift " << c.modifiers.shift
        << " alt " << c.modifiers.alt << " other " << c.modifiers.other;
  // And the window's keys are no browser keys.
  for (BrowserKey key : {BrowserKey::F11, BrowserKey::Plus, BrowserKey::Minus, BrowserKey::Zero})
    EXPECT_EQ(shell::browser_key_action(key, ctrl), BrowserAction::None) << static_cast<int>(key);
}

// Only 8 and 9 carry an action. The neighbours on both sides, 5 and 10, are checked as well, so a
// mapping that drifts by one or accepts a range fails here.
TEST(BrowserKeys, MouseBackAndForwardButtons) {
  EXPECT_EQ(shell::browser_button_action(8), BrowserAction::Back);
  EXPECT_EQ(shell::browser_button_action(9), BrowserAction::Forward);
  for (unsigned button : {1U, 2U, 3U, 4U, 5U, 10U})
    EXPECT_EQ(shell::browser_button_action(button), BrowserAction::None) << button;
}

}  // namespace
