// The GTK backend's entry points for the platform-free Builder: the instance
// claim and the backend the core makes the application over.

#include "gtk_backend.hpp"
#include "rendering_probe.hpp"
#include "shell_backend/assembly.hpp"

namespace shell {

namespace {

// GTK on the default display; a second call returns at once.
Result<> open_display() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialise GTK: cannot open display ") + (display ? display : "(unset)"));
  }
  return {};
}

}  // namespace

Result<Launch> claim_platform_instance(AssemblyParts& parts, std::string_view app_id,
                                       std::vector<DesktopAction> actions, std::vector<std::string> links) {
  // Before GTK starts, so that it is the name on the windows (their class),
  // which the desktop matches to the launcher entry of the same id.
  const std::string id(app_id);
  // First, while this is the process's only thread: the rendering choice
  // may set the engine's environment variable.
  (void)gtk::process_rendering();
  g_set_prgname(id.c_str());
  if (auto display = open_display(); !display) return fail(display.error());
  gdk_set_program_class(id.c_str());
  gtk::Instance::Claim claim = gtk::Instance::claim(app_id, std::move(actions), std::move(links));
  // Kept also after a hand-over: the process ends with it still registered.
  parts.instance = std::move(claim.instance);
  return claim.launch;
}

Result<std::unique_ptr<Backend>> make_platform_backend(AssemblyParts& parts, const AppConfig& config) {
  if (auto display = open_display(); !display) return fail(display.error());
  return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>(parts, config));
}

}  // namespace shell
