// Addresses the shell-open plug-in hands to the desktop: GIO finds the
// default handler for the address and starts it with the address as one
// argument; no shell is involved.

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "gobject_ptr.hpp"
#include "rendering_probe.hpp"
#include "shell_backend/desktop_open.hpp"

namespace shell {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<OpenDone> done(static_cast<OpenDone*>(data));
  gtk::GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, gtk::GErrorOut(error)))
    (*done)(std::nullopt);
  else
    (*done)(gtk::error_text(error));
}

}  // namespace

void open_with_desktop(const std::string& address, OpenDone done) {
  // With GDK's launch context, so the program started may take the focus.
  gtk::GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default())
    context = gtk::GObjectPtr<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  else
    context = gtk::GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  gtk::clean_launch_environment(context.get());
  g_app_info_launch_default_for_uri_async(address.c_str(), context.get(), nullptr, &launched,
                                          new OpenDone(std::move(done)));
}

}  // namespace shell
