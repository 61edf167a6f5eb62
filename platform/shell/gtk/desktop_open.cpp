// Addresses the shell-open plug-in hands to the desktop: GIO finds the
// default handler for the address and starts it with the address as one
// argument; no shell is involved.

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "gobject_ptr.hpp"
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
  GAppLaunchContext* context = nullptr;
  gtk::GObjectPtr<GdkAppLaunchContext> gdk_context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_context = gtk::GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    context = G_APP_LAUNCH_CONTEXT(gdk_context.get());
  }
  g_app_info_launch_default_for_uri_async(address.c_str(), context, nullptr, &launched,
                                          new OpenDone(std::move(done)));
}

}  // namespace shell
