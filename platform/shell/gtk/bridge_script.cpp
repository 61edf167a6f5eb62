#include "bridge_script.hpp"

namespace shell::gtk {

// The page's call becomes one JSON text: {"k": key, "c": name, "a": args} or,
// for an ArrayBuffer or typed array, {"k", "c", "b": [bytes]}. The reply is a
// text: "v" and the value as JSON, or "e" and the error text, with which the
// promise is rejected.
std::string bridge_script(std::string_view invoke_key, std::span<const Plugin> plugins,
                          std::string_view builtin_script) {
  std::string s;
  s += "(function () {\n";
  s += "  'use strict';\n";
  s += "  if (Object.prototype.hasOwnProperty.call(window, '";
  s += GLOBAL_OBJECT;
  s += "')) return;\n";
  s += "  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.";
  s += MESSAGE_HANDLER;
  s += ";\n";
  s += "  if (!handler) return;\n";
  s += "  const post = handler.postMessage.bind(handler);\n";
  s += "  const KEY = '";
  s += invoke_key;
  s += "';\n";
  s += R"JS(  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const parse = JSON.parse;
  // "v" and the value as JSON, or "e" and the error text.
  function settle(reply) {
    if (reply.charCodeAt(0) === 101) throw reply.slice(1);
    return parse(reply.slice(1));
  }
  function invoke(name, args) {
    let message;
    try {
      if (args instanceof ArrayBuffer || isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                  : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = stringify({ k: KEY, c: String(name), b: Array.from(bytes) });
      } else {
        message = stringify({ k: KEY, c: String(name), a: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(settle);
  }
  const api = { core: Object.freeze({ invoke }) };
)JS";
  s += builtin_script;
  for (const Plugin& plugin : plugins) {
    s += "  (function (api, invoke) {\n";
    s += plugin.init_script;
    s += "\n  })(api, invoke);\n";
  }
  s += "  Object.defineProperty(window, '";
  s += GLOBAL_OBJECT;
  s += "', { value: Object.freeze(api), writable: false, enumerable: false, configurable: false });\n";
  s += "})();\n";
  return s;
}

}  // namespace shell::gtk
