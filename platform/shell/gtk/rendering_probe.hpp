#pragma once
// The session's rendering as the system shows it: the DRI render nodes in
// /dev/dri and Mesa's software switches in the environment. Cheap (a
// directory listing, an open and one ioctl per node); any thread.

#include <webkit2/webkit2.h>

#include "shell_backend/rendering_policy.hpp"

namespace shell::gtk {

class SystemRenderingProbe final : public RenderingProbe {
 public:
  [[nodiscard]] std::vector<std::string> render_nodes() const override;
  [[nodiscard]] Result<std::string> open_node(std::string_view name) const override;
  [[nodiscard]] std::optional<std::string> environment(std::string_view name) const override;
};

// Probes once and logs the choice at debug level.
[[nodiscard]] RenderingChoice probe_rendering();

// The engine's setting for `acceleration`; EngineDefault leaves `settings` alone.
void apply_rendering(WebKitSettings* settings, Acceleration acceleration);

// The process's rendering, probed on the first call. That call also tells
// the engine, with Never, in its environment variable, so the UI process
// skips setting up a GL display it would never draw with (about 70 ms before
// the first window on software GL). Changing the environment is safe only
// while no other thread may read it: the instance claim makes the first call,
// before GTK or anything else starts a thread; the web context's set-up
// calls it again for programs that never claim an instance.
[[nodiscard]] Acceleration process_rendering();

// Programs started for the desktop (a link's handler, a downloaded file's)
// do not inherit that variable from us.
void clean_launch_environment(GAppLaunchContext* context);

}  // namespace shell::gtk
