#pragma once
// Keys as browsers report them to pages. Web remote-desktop clients map a
// key by its DOM `code`, `key` and `keyCode`; the web engine names a few
// keys its own way (the Super keys as "Super"/"OSLeft" with no key code,
// AltGr with no key code, the keypad's 5 without Num Lock as
// "Unidentified", F13-F24 without an F keysym as "Unidentified"), so a
// client drops them. The table below says what the
// engine reports for such a key and what a browser reports instead.
//
// Two layers apply it, each where it is exact:
// - the backend, before the engine sees the key, gives the Super keys the
//   Meta modifier (`dom_meta_held`): the engine then sets `metaKey` and
//   getModifierState('Meta') itself, in keyboard events of every frame;
// - a script run in every frame's main world before the page's own
//   (`dom_key_script`) corrects `key`, `code`, `keyCode`, `which` and
//   `location` of the table's keys, which no key event the engine takes
//   could make it report.
//
// Header-only and free of any other part of the shell, so the web-process
// module uses it without linking the core.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct DomKey {
  std::string_view key;
  std::string_view code;
  int key_code = 0;
  // KeyboardEvent.location: 0 standard, 1 left, 2 right, 3 keypad.
  int location = 0;
  bool operator==(const DomKey&) const = default;
};

struct DomKeyFix {
  // The X keysym (GDK keyval) of the key; 0 where it depends on the keymap.
  std::uint32_t keysym = 0;
  // What the engine reports: its `code` (from the key's position) and `key`.
  std::string_view engine_code;
  std::string_view engine_key;
  // What a browser reports.
  DomKey browser;
};

inline constexpr std::uint32_t KEYSYM_SUPER_L = 0xffeb;
inline constexpr std::uint32_t KEYSYM_SUPER_R = 0xffec;
inline constexpr std::uint32_t KEYSYM_ISO_LEVEL3_SHIFT = 0xfe03;
inline constexpr std::uint32_t KEYSYM_KP_BEGIN = 0xff9d;

inline constexpr DomKeyFix DOM_KEY_FIXES[] = {
    {KEYSYM_SUPER_L, "OSLeft", "Super", {"Meta", "MetaLeft", 91, 1}},
    {KEYSYM_SUPER_R, "OSRight", "Super", {"Meta", "MetaRight", 92, 2}},
    // AltGr where it is the right Alt key, and where a layout puts it on a
    // key of no DOM code (the level-3 key of X keymaps): code "" as a
    // browser has it.
    {KEYSYM_ISO_LEVEL3_SHIFT, "AltRight", "AltGraph", {"AltGraph", "AltRight", 225, 2}},
    {KEYSYM_ISO_LEVEL3_SHIFT, "Unidentified", "AltGraph", {"AltGraph", "", 225, 0}},
    // The keypad's 5 with Num Lock off.
    {KEYSYM_KP_BEGIN, "Numpad5", "Unidentified", {"Clear", "Numpad5", 12, 3}},
    // F13-F24 where the keymap gives them no F keysym (the common X keymap
    // has XF86Tools and XF86Launch5-9 on F13-F18, nothing on F19-F24):
    // named by their position, as a browser does for F13-F18.
    {0, "F13", "Unidentified", {"F13", "F13", 124, 0}},
    {0, "F14", "Unidentified", {"F14", "F14", 125, 0}},
    {0, "F15", "Unidentified", {"F15", "F15", 126, 0}},
    {0, "F16", "Unidentified", {"F16", "F16", 127, 0}},
    {0, "F17", "Unidentified", {"F17", "F17", 128, 0}},
    {0, "F18", "Unidentified", {"F18", "F18", 129, 0}},
    {0, "F19", "Unidentified", {"F19", "F19", 130, 0}},
    {0, "F20", "Unidentified", {"F20", "F20", 131, 0}},
    {0, "F21", "Unidentified", {"F21", "F21", 132, 0}},
    {0, "F22", "Unidentified", {"F22", "F22", 133, 0}},
    {0, "F23", "Unidentified", {"F23", "F23", 134, 0}},
    {0, "F24", "Unidentified", {"F24", "F24", 135, 0}},
};

// What a browser reports for the key the engine reports as `engine_code`
// and `engine_key`, or null when the engine already reports it so.
[[nodiscard]] constexpr const DomKey* browser_dom_key(std::string_view engine_code,
                                                     std::string_view engine_key) noexcept {
  for (const DomKeyFix& fix : DOM_KEY_FIXES)
    if (fix.engine_code == engine_code && fix.engine_key == engine_key) return &fix.browser;
  return nullptr;
}

// Whether the keysym is a key a browser reports as Meta.
[[nodiscard]] constexpr bool is_meta_keysym(std::uint32_t keysym) noexcept {
  for (const DomKeyFix& fix : DOM_KEY_FIXES)
    if (fix.keysym != 0 && fix.keysym == keysym) return fix.browser.key == "Meta";
  return false;
}

// Whether a key event (of `keysym`, a press or a release) has the Meta
// modifier, when `super_held` says a Super key was down before it: a Meta
// key's own press has it and its release has not, as the UI Events
// standard has it; any other key has it while a Super key is down.
[[nodiscard]] constexpr bool dom_meta_held(std::uint32_t keysym, bool press, bool super_held) noexcept {
  if (is_meta_keysym(keysym)) return press;
  return super_held;
}

namespace detail {

inline void append_js_string(std::string& out, std::string_view text) {
  // The table's texts are plain ASCII names.
  out += '\'';
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

}  // namespace detail

// The script that corrects the table's keys in a frame's main world. Run
// before the page's own script: the page sees only the corrected values.
[[nodiscard]] inline std::string dom_key_script() {
  std::string fixes = "{__proto__: null";
  for (const DomKeyFix& fix : DOM_KEY_FIXES) {
    fixes += ", ";
    std::string name(fix.engine_code);
    name += ' ';
    name += fix.engine_key;
    detail::append_js_string(fixes, name);
    fixes += ": {__proto__: null, key: ";
    detail::append_js_string(fixes, fix.browser.key);
    fixes += ", code: ";
    detail::append_js_string(fixes, fix.browser.code);
    fixes += ", keyCode: " + std::to_string(fix.browser.key_code);
    fixes += ", which: " + std::to_string(fix.browser.key_code);
    fixes += ", location: " + std::to_string(fix.browser.location) + "}";
  }
  fixes += "}";
  std::string script = R"JS((function (fixes) {
  'use strict';
  if (typeof KeyboardEvent !== 'function') return;
  const apply = Reflect.apply;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const proto = KeyboardEvent.prototype;
  const getter = (name) => {
    for (let o = proto; o; o = Object.getPrototypeOf(o)) {
      const d = describe(o, name);
      if (d) return d.get;
    }
    return undefined;
  };
  const originals = {__proto__: null};
  for (const name of ['key', 'code', 'keyCode', 'which', 'location']) {
    originals[name] = getter(name);
    if (typeof originals[name] !== 'function') return;
  }
  const codeOf = originals.code;
  const keyOf = originals.key;
  for (const name of ['key', 'code', 'keyCode', 'which', 'location']) {
    const original = originals[name];
    const get = {get [name]() {
      const fix = fixes[apply(codeOf, this, []) + ' ' + apply(keyOf, this, [])];
      return fix ? fix[name] : apply(original, this, []);
    }};
    define(proto, name, {get: describe(get, name).get, configurable: true, enumerable: true});
  }
})()JS";
  script += fixes;
  script += ");";
  return script;
}

}  // namespace shell
