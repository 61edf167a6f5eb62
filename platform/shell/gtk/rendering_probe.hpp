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

// Before the engine starts (the first web context): with Never, the engine
// is also told in its environment variable, so the UI process skips setting
// up a GL display it would never draw with (about 70 ms before the first
// window on software GL). Main thread, before the first web context.
void tell_engine_rendering(Acceleration acceleration);

// Programs started for the desktop (a link's handler, a downloaded file's)
// do not inherit that variable from us.
void clean_launch_environment(GAppLaunchContext* context);

}  // namespace shell::gtk
