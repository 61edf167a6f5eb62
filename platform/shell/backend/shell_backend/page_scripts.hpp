#pragma once
// The scripts a backend runs in pages besides the bridge script itself.
// Header-only and free of any other part of the shell, so the web-process
// module (a shared object of its own, loaded into web processes) can use
// them without linking the core.

#include <string>
#include <string_view>

namespace shell {

// The global object pages find the bridge under.
inline constexpr std::string_view GLOBAL_OBJECT = "__QXRD__";

// Whether a frame's document is of another origin than the top document it
// sits in, from the serialised security origins the engine gives: an opaque
// origin ("null"), or one not known, is another's.
[[nodiscard]] inline bool frame_is_foreign(std::string_view frame_origin, std::string_view top_origin) {
  return frame_origin.empty() || frame_origin == "null" || frame_origin != top_origin;
}

// Evaluates to a function that takes whether the frame is foreign (see
// frame_is_foreign); run in every frame but the top one before its own
// script. A frame reads nothing from the clipboard and is refused
// notifications: the application grants these to the configured server's
// pages, and which frame of a page asks is not known where that is decided,
// so a frame of another site inside a server page would otherwise share the
// grant. Writing the clipboard stays as it is. A command is made a string
// once, here, and that string is what the engine gets: the name checked is
// the name run. A frame of another origin raises no dialog (alert, confirm
// and prompt answer as a dismissed one would, at once: the engine's dialog
// would carry the window's page as its title, not the frame's), and prints
// only on a click or key press of its own. (New windows are judged where
// they are made, by the document that asks.)
inline constexpr std::string_view FRAME_LOCK_SCRIPT = R"JS((function (foreign) {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const lower = String.prototype.toLowerCase;
  const startsWith = String.prototype.startsWith;
  const text = String;
  const refused = () => new DOMException('Reading the clipboard is not allowed in frames', 'NotAllowedError');
  const PromiseReject = Promise.reject.bind(Promise);
  const lock = (target, name, value) => {
    if (target && name in target)
      define(target, name, {value, writable: false, configurable: false, enumerable: false});
  };
  if (typeof Clipboard === 'function') {
    lock(Clipboard.prototype, 'read', function read() { return PromiseReject(refused()); });
    lock(Clipboard.prototype, 'readText', function readText() { return PromiseReject(refused()); });
  }
  if (typeof Notification === 'function') {
    const PromiseResolve = Promise.resolve.bind(Promise);
    lock(Notification, 'requestPermission', function requestPermission(callback) {
      if (typeof callback === 'function') callback('denied');
      return PromiseResolve('denied');
    });
  }
  const execCommand = Document.prototype.execCommand;
  lock(Document.prototype, 'execCommand', function execCommand_(command, showUI, value) {
    // Converted once; a conversion that throws ends the call here. Every
    // command that reads the clipboard (paste, PasteAsPlainText, ...)
    // starts with its name.
    const name = text(command);
    if (apply(startsWith, apply(lower, name, []), ['paste'])) return false;
    const args = [name];
    if (arguments.length > 1) args.push(showUI);
    if (arguments.length > 2) args.push(value);
    return apply(execCommand, this, args);
  });
  if (!foreign) return;
  lock(window, 'alert', function alert() {});
  lock(window, 'confirm', function confirm() { return false; });
  lock(window, 'prompt', function prompt() { return null; });
  const print = window.print;
  const activation = typeof navigator === 'object' ? navigator.userActivation : undefined;
  const activeGetter = typeof UserActivation === 'function' ? (describe(UserActivation.prototype, 'isActive') || {}).get
                                                            : undefined;
  lock(window, 'print', function print_() {
    if (activation && activeGetter && apply(activeGetter, activation, [])) apply(print, window, []);
  });
}))JS";

// Evaluates to a function that takes a native `asking` and calls it as the
// top document asks the engine to read the clipboard (navigator.clipboard's
// read and readText, a paste command), just before the engine asks: the
// application lets the clipboard be read only when the window's own top
// document said so. Run in the top frame before its own script.
inline constexpr std::string_view TOP_CLIPBOARD_SCRIPT = R"JS((function (asking) {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const lower = String.prototype.toLowerCase;
  const startsWith = String.prototype.startsWith;
  const text = String;
  // As the engine's own are: the page may replace them, and then only
  // loses its reads.
  const wrap = (target, name, make) => {
    if (!target || !(name in target)) return;
    define(target, name, {value: make(target[name]), writable: true, configurable: true, enumerable: true});
  };
  if (typeof Clipboard === 'function') {
    wrap(Clipboard.prototype, 'read', (read) => function read_() { asking(); return apply(read, this, arguments); });
    wrap(Clipboard.prototype, 'readText',
         (readText) => function readText_() { asking(); return apply(readText, this, arguments); });
  }
  wrap(Document.prototype, 'execCommand', (execCommand) => function execCommand_(command, showUI, value) {
    const name = text(command);
    if (apply(startsWith, apply(lower, name, []), ['paste'])) asking();
    const args = [name];
    if (arguments.length > 1) args.push(showUI);
    if (arguments.length > 2) args.push(value);
    return apply(execCommand, this, args);
  });
}))JS";

// Evaluated in a script world of the backend's own, which page script cannot
// reach: it evaluates to a function that takes a native `shown` and calls it
// whenever the document is shown again from the back/forward cache.
inline constexpr std::string_view WATCH_CACHE_SCRIPT = R"JS((function (shown) {
  addEventListener('pageshow', function (event) { if (event.persisted) shown(); }, true);
}))JS";

// The `shell` group's page API, a plug-in's init script (it runs inside the
// bridge script, with `api` and `invoke` in scope), and the link rule: a
// click on (or inside) an `a` whose href, as written, starts with one of the
// four prefixes and whose target is _blank goes to `shell.open` instead of
// the web view. Everything else is the web view's. On a page whose window
// may not open addresses the call is refused, and the click then does
// nothing at all.
inline constexpr std::string_view SHELL_OPEN_SCRIPT = R"JS(
    const open = (url) => invoke('shell.open', { path: String(url) });
    api.shell = Object.freeze({ open });
    const PREFIXES = ['http://', 'https://', 'mailto:', 'tel:'];
    document.addEventListener('click', (event) => {
      let node = event.target;
      while (node && !(node.nodeType === 1 && node.localName === 'a')) node = node.parentNode;
      if (!node) return;
      const href = node.getAttribute('href');
      if (!href || !PREFIXES.some((prefix) => href.startsWith(prefix))) return;
      const target = node.getAttribute('target');
      if (target === null || target.toLowerCase() !== '_blank') return;
      event.preventDefault();
      open(href).catch(() => {});
    }, true);
)JS";

// The script that hands one event to a document's listeners, if its bridge
// has an event group. `message` must be ASCII-only JSON (as the core sends
// events), which is then also a valid script literal.
[[nodiscard]] inline std::string event_dispatch_script(std::string_view message) {
  std::string s = "(function (m) { const q = window.";
  s += GLOBAL_OBJECT;
  s += "; if (q && q.event && typeof q.event._dispatch === 'function') q.event._dispatch(m); })(";
  s += message;
  s += ");";
  return s;
}

}  // namespace shell
