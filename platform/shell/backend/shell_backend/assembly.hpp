#pragma once
// What the application's assembly hands a backend, and the one function
// each backend provides to turn it into a running application. The Builder
// (platform-free) collects the parts; CMake links exactly one backend.

#include <memory>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

struct AssemblyParts {
  std::string invoke_key;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup;
  DocumentJudge judge;
  const CertificateExceptions* certificates = nullptr;  // may be absent
};

// 256 bits from the operating system's entropy source, as hex.
[[nodiscard]] Result<std::string> make_invoke_key();

// Implemented by the backend: prepares the run loop, the web views' engine
// and the tray. Main thread.
[[nodiscard]] Result<std::unique_ptr<App>> build_platform_app(AssemblyParts parts, Context context);

}  // namespace shell
