// The GTK backend's entry point for the platform-free Builder.

#include "gtk_app.hpp"
#include "shell_backend/assembly.hpp"

namespace shell {

Result<std::unique_ptr<App>> build_platform_app(AssemblyParts parts, Context context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialise GTK: cannot open display ") + (display ? display : "(unset)"));
  }
  auto app = std::make_unique<gtk::GtkShellApp>(std::move(parts), std::move(context));
  if (auto prepared = app->prepare(); !prepared) return fail(prepared.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
