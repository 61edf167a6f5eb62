#include "shell_backend/bridge_script.hpp"

namespace shell {

// `invoke(name, args)` hands the module the name as a string and the
// arguments as a JSON-able value ({} when absent; for an ArrayBuffer or a
// typed array, the bytes as an array of numbers with `bytes` set); the module
// settles the promise with the command's value or its error text. Everything
// the script uses is taken before any page script runs, so a page that later
// replaces a built-in changes only what its own calls look like.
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
  function invoke(name, args) {
    return new NewPromise((resolve, reject) => {
      const command = ToString(name);
      if (args instanceof Buffer) {
        post(command, arrayFrom(new Bytes(args)), true, resolve, reject);
      } else if (isView(args)) {
        post(command, arrayFrom(new Bytes(args.buffer, args.byteOffset, args.byteLength)), true, resolve, reject);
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
