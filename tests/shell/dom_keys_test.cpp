// Keys as browsers report them: what the web engine says of a key, and
// what a page gets instead (the values Chromium reports on X11).

#include "shell_backend/dom_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

using shell::DomKey;

TEST(DomKeys, TheEnginesNamesBecomeTheBrowsers) {
  struct Case {
    std::string_view engine_code;
    std::string_view engine_key;
    std::optional<DomKey> browser;  // nothing: the engine's own values stand
  };
  const std::vector<Case> cases = {
      {"OSLeft", "Super", DomKey{"Meta", "MetaLeft", 91, 1}},
      {"OSRight", "Super", DomKey{"Meta", "MetaRight", 92, 2}},
      {"AltRight", "AltGraph", DomKey{"AltGraph", "AltRight", 225, 2}},
      {"Unidentified", "AltGraph", DomKey{"AltGraph", "", 225, 0}},
      {"Numpad5", "Unidentified", DomKey{"Clear", "Numpad5", 12, 3}},
      {"F13", "Unidentified", DomKey{"F13", "F13", 124, 0}},
      {"F18", "Unidentified", DomKey{"F18", "F18", 129, 0}},
      {"F24", "Unidentified", DomKey{"F24", "F24", 135, 0}},
      // Reported as a browser does already: left alone.
      {"AltRight", "Alt", std::nullopt},
      {"AltLeft", "Alt", std::nullopt},
      {"ContextMenu", "ContextMenu", std::nullopt},
      {"PrintScreen", "PrintScreen", std::nullopt},
      {"Pause", "Pause", std::nullopt},
      {"Numpad5", "5", std::nullopt},
      {"Numpad1", "End", std::nullopt},
      {"NumpadEnter", "Enter", std::nullopt},
      {"F13", "F13", std::nullopt},
      {"F24", "F24", std::nullopt},
      // Only the pair decides: the engine's code alone is no Super key.
      {"OSLeft", "a", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const DomKey* got = shell::browser_dom_key(c.engine_code, c.engine_key);
    if (!c.browser) {
      EXPECT_EQ(got, nullptr) << c.engine_code << " " << c.engine_key;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.engine_code << " " << c.engine_key;
    EXPECT_EQ(*got, *c.browser) << c.engine_code << " " << c.engine_key;
  }
}

TEST(DomKeys, SuperIsTheMetaModifierWhileHeld) {
  constexpr std::uint32_t KEYSYM_A = 0x61;
  constexpr std::uint32_t KEYSYM_ALT_L = 0xffe9;
  struct Case {
    std::uint32_t keysym;
    bool press;
    bool super_held;
    bool meta;
  };
  const std::vector<Case> cases = {
      // The Super key's own press has it, its release not.
      {shell::KEYSYM_SUPER_L, true, false, true},
      {shell::KEYSYM_SUPER_L, false, true, false},
      {shell::KEYSYM_SUPER_R, true, false, true},
      {shell::KEYSYM_SUPER_R, false, true, false},
      // Other keys while a Super key is down, and not otherwise.
      {KEYSYM_A, true, true, true},
      {KEYSYM_A, false, true, true},
      {KEYSYM_A, true, false, false},
      {KEYSYM_ALT_L, true, false, false},
      {shell::KEYSYM_ISO_LEVEL3_SHIFT, true, false, false},
      // A keysym no row names.
      {0, true, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::dom_meta_held(c.keysym, c.press, c.super_held), c.meta)
        << std::hex << c.keysym << " press " << c.press << " super " << c.super_held;
}

}  // namespace
