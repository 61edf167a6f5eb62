#include "shell_backend/bridge_script.hpp"

#include "shell_backend/bridge_limits.hpp"

namespace shell {

// `invoke(name, args)` hands the module the name as a string and the
// arguments as a JSON-able value ({} when absent; for an ArrayBuffer or a
// typed array, the bytes as an array of numbers with `bytes` set); the module
// settles the promise with the command's value or its error text. Everything
// the script uses is taken before any page script runs, so a page that later
// replaces a built-in changes only what its own calls look like.
//
// Arguments whose size alone puts their JSON above MAX_ARGUMENTS_BYTES (an
// array or a typed array of more than half as many elements, each at least
// a digit and a comma; a longer string) are refused before anything is
// copied or serialised. The module checks the JSON text itself as well.
std::string bridge_script(std::span<const Plugin> plugins, std::string_view builtin_script) {
  std::string s;
  s += "(function (post) {\n";
  s += "  'use strict';\n";
  s += R"JS(  const NewPromise = Promise;
  const ToString = String;
  const Buffer = ArrayBuffer;
  const Bytes = Uint8Array;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const isArray = Array.isArray;
)JS";
  s += "  const MAX_ELEMENTS = " + std::to_string(MAX_ARGUMENTS_BYTES / 2) + ";\n";
  s += "  const MAX_CHARS = " + std::to_string(MAX_ARGUMENTS_BYTES) + ";\n";
  s += "  const TOO_LARGE = '" + std::string(ARGUMENTS_TOO_LARGE) + "';\n";
  s += R"JS(  function invoke(name, args) {
    return new NewPromise((resolve, reject) => {
      const command = ToString(name);
      if (command.length > MAX_CHARS) {
        reject(TOO_LARGE);
      } else if (args instanceof Buffer) {
        if (args.byteLength > MAX_ELEMENTS) return reject(TOO_LARGE);
        post(command, arrayFrom(new Bytes(args)), true, resolve, reject);
      } else if (isView(args)) {
        if (args.byteLength > MAX_ELEMENTS) return reject(TOO_LARGE);
        post(command, arrayFrom(new Bytes(args.buffer, args.byteOffset, args.byteLength)), true, resolve, reject);
      } else if ((isArray(args) && args.length > MAX_ELEMENTS) ||
                 (typeof args === 'string' && args.length > MAX_CHARS)) {
        reject(TOO_LARGE);
      } else {
        post(command, args === undefined ? {} : args, false, resolve, reject);
      }
    });
  }
  const api = { core: freeze({ invoke }) };
)JS";
  s += builtin_script;
  for (const Plugin& plugin : plugins) {
    s += "  (function (api, invoke) {\n";
    s += plugin.init_script;
    s += "\n  })(api, invoke);\n";
  }
  s += "  defineProperty(window, '";
  s += GLOBAL_OBJECT;
  s += "', { value: freeze(api), writable: false, enumerable: false, configurable: false });\n";
  s += "})\n";
  return s;
}

}  // namespace shell
