#pragma once
// The page side of the clipboard rule in page_clipboard.hpp: its scripts
// and limits. Header-only and free of any other part of the shell, so the
// web-process module uses it without linking the core.

#include <cstddef>
#include <string_view>

namespace shell {

// The most text one read or write carries; above it a read is refused
// (nothing is truncated: a remote machine given part of a text pastes the
// wrong thing) and a write is refused in the page's own process.
inline constexpr std::size_t CLIPBOARD_TEXT_MAX_BYTES = 8u << 20;
// A clipboard owner that has not answered by then never will, as far as
// the page is concerned: the read is refused, the page goes on.
inline constexpr unsigned CLIPBOARD_READ_TIMEOUT_MS = 3000;


// Run in a top frame's main world before the page's own script; evaluates
// to a function that takes the native `ask(use, text, resolve, reject)`
// (use: 0 read, 1 write, 2 query; the application answers). Reading asks
// the application; writing with the user's click or key press is the web
// engine's own, as in any browser, and without one (or when the engine
// refuses it) asks the application;
// a permission query for the clipboard gets the application's answer, as
// a PermissionStatus-like object, and any other query is the engine's.
inline constexpr std::string_view CLIPBOARD_SCRIPT = R"JS((function (ask) {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const text = String;
  const PromiseCtor = Promise;
  const Refusal = DOMException;
  const Target = EventTarget;
  const call = (use, value) => new PromiseCtor((resolve, reject) => {
    ask(use, value, resolve, (message) => reject(new Refusal(message, 'NotAllowedError')));
  });
  const replace = (target, name, value) => {
    if (target && name in target) define(target, name, {value, writable: true, configurable: true, enumerable: true});
  };
  const activation = typeof navigator === 'object' ? navigator.userActivation : undefined;
  const activeDescriptor = typeof UserActivation === 'function' ? describe(UserActivation.prototype, 'isActive') : undefined;
  const active = activeDescriptor && activeDescriptor.get;
  const userActive = () => {
    try { return !!(activation && active && apply(active, activation, [])); } catch (e) { return false; }
  };
  if (typeof Clipboard === 'function') {
    const proto = Clipboard.prototype;
    const writeText = proto.writeText;
    replace(proto, 'readText', function readText() { return call(0, ''); });
    replace(proto, 'writeText', function writeText_(data) {
      let value;
      try { value = text(data); } catch (e) { return PromiseCtor.reject(e); }
      const asked = () => call(1, value).then(() => undefined);
      // The engine's own write needs the click still being handled; one
      // that comes later in the click's task (after an await) it refuses,
      // and the application then decides.
      if (typeof writeText === 'function' && userActive()) return apply(writeText, this, [value]).then(undefined, asked);
      return asked();
    });
  }
  const permissions = typeof navigator === 'object' ? navigator.permissions : undefined;
  const permissionsProto = permissions ? Object.getPrototypeOf(permissions) : undefined;
  const query = permissionsProto ? permissionsProto.query : undefined;
  if (typeof query === 'function') {
    replace(permissionsProto, 'query', function query_(descriptor) {
      let name;
      try { name = descriptor ? text(descriptor.name) : undefined; } catch (e) { return PromiseCtor.reject(e); }
      if (name !== 'clipboard-read' && name !== 'clipboard-write') return apply(query, this, [descriptor]);
      return call(2, '').then((state) => {
        const status = new Target();
        define(status, 'name', {value: name, enumerable: true});
        define(status, 'state', {value: state, enumerable: true});
        status.onchange = null;
        return status;
      });
    });
  }
}))JS";

// Run in every frame below the top one before its own script: a query for
// the clipboard is denied there (frames never read it; writing stays the
// web engine's, with a click).
inline constexpr std::string_view CLIPBOARD_FRAME_SCRIPT = R"JS((function () {
  'use strict';
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const text = String;
  const PromiseCtor = Promise;
  const Target = EventTarget;
  const permissions = typeof navigator === 'object' ? navigator.permissions : undefined;
  const permissionsProto = permissions ? Object.getPrototypeOf(permissions) : undefined;
  const query = permissionsProto ? permissionsProto.query : undefined;
  if (typeof query !== 'function') return;
  define(permissionsProto, 'query', {value: function query_(descriptor) {
    let name;
    try { name = descriptor ? text(descriptor.name) : undefined; } catch (e) { return PromiseCtor.reject(e); }
    if (name !== 'clipboard-read' && name !== 'clipboard-write') return apply(query, this, [descriptor]);
    const status = new Target();
    define(status, 'name', {value: name, enumerable: true});
    define(status, 'state', {value: 'denied', enumerable: true});
    status.onchange = null;
    return PromiseCtor.resolve(status);
  }, writable: true, configurable: true, enumerable: true});
})();)JS";

}  // namespace shell
