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

// Run in every frame but the top one before its own script: a frame reads
// nothing from the clipboard and is refused notifications. The application
// grants these to the configured server's pages, and which frame of a page
// asks is not known where that is decided, so a frame of another site inside
// a server page would otherwise share the grant. Writing the clipboard stays
// as it is. (New windows are judged where they are made, by the document
// that asks.)
inline constexpr std::string_view FRAME_LOCK_SCRIPT = R"JS((function () {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const lower = String.prototype.toLowerCase;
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
    if (apply(lower, text(command), []) === 'paste') return false;
    return apply(execCommand, this, [command, showUI, value]);
  });
})();)JS";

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
