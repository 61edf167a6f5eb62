#pragma once
// Where the running application is made: the backend first, by the
// platform's factory, then the core over it, then the backend's own set-up.
// The Builder calls this with `make_platform_backend`; tests with theirs.

#include <functional>
#include <memory>

#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"
#include "shell_backend/assembly.hpp"
#include "shell_backend/backend.hpp"

namespace shell {

using BackendFactory = std::function<Result<std::unique_ptr<Backend>>(AssemblyParts&, const AppConfig&)>;

// The application over the backend `make_backend` makes: its errors and
// those of `Backend::prepare` (called once the core is attached) are
// returned as they are. The backend outlives the core. Main thread.
[[nodiscard]] Result<std::unique_ptr<App>> make_core_app(AssemblyParts parts, Context context,
                                                        const BackendFactory& make_backend);

}  // namespace shell
