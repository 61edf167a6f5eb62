#pragma once
// What the application's assembly hands a backend, and the functions each
// backend provides: the instance claim and its `Backend`. The Builder
// (platform-free) collects the parts and the core makes the running
// application over the backend; CMake links exactly one backend.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

class Backend;

// What a backend keeps of the application's registration as the one
// instance on the desktop, until the run loop takes it over.
class PlatformInstance {
 public:
  virtual ~PlatformInstance() = default;
};

struct AssemblyParts {
  std::string invoke_key;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup;
  DocumentJudge judge;
  const CertificateExceptions* certificates = nullptr;  // may be absent
  StartAddress start_address;                           // may be empty
  LinkHandler links;                                    // may be empty
  // Set when the application registered as the one instance.
  std::unique_ptr<PlatformInstance> instance;
};

// The application's name as the desktop shows it (notifications, the
// sandbox's dialog): the first window's title, as the launcher names the
// windows, else the product name.
[[nodiscard]] std::string shown_name(const AppConfig& config);

// 256 bits from the operating system's entropy source, as hex.
[[nodiscard]] Result<std::string> make_invoke_key();

// Implemented by the backend: opens the display and registers `app_id` as
// the one instance on the desktop, or hands over to the process that is
// (with `links`, which this process otherwise keeps for its own handler).
[[nodiscard]] Result<Launch> claim_platform_instance(AssemblyParts& parts, std::string_view app_id,
                                                     std::vector<DesktopAction> actions,
                                                     std::vector<std::string> links);

// Implemented by the backend: opens the display and makes the backend,
// which keeps what it needs of `parts` and `config`. The core attaches to it
// and then calls `Backend::prepare`. Main thread.
[[nodiscard]] Result<std::unique_ptr<Backend>> make_platform_backend(AssemblyParts& parts, const AppConfig& config);

}  // namespace shell
