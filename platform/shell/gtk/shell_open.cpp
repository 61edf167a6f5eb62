#include "shell/shell_open.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "gobject_ptr.hpp"
#include "shell_backend/open_scope.hpp"
#include "shell_backend/page_scripts.hpp"

namespace shell {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
  gtk::GErrorPtr error;
  if (g_app_info_launch_default_for_uri_finish(result, gtk::GErrorOut(error))) {
    responder->resolve(nullptr);
  } else {
    responder->reject("shell.open: no program could open the address: " + gtk::error_text(error));
  }
}

void open(Invocation& call) {
  const auto* args = std::get_if<nlohmann::json>(&call.args);
  const nlohmann::json* address = nullptr;
  if (args && args->is_object()) {
    for (const char* key : {"path", "url"}) {
      if (auto it = args->find(key); it != args->end()) {
        address = &*it;
        break;
      }
    }
  }
  if (!address || !address->is_string())
    return call.responder.reject("shell.open: expected {path: <address>} with the address as a string");
  const std::string& text = address->get_ref<const std::string&>();
  if (auto refusal = open_refusal(text)) return call.responder.reject("shell.open: " + *refusal);

  // GIO finds the desktop's default handler for the address and starts it
  // with the address as one argument; no shell is involved. The launch runs
  // asynchronously and answers the page when the program has been started.
  GAppLaunchContext* context = nullptr;
  gtk::GObjectPtr<GdkAppLaunchContext> gdk_context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_context = gtk::GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    context = G_APP_LAUNCH_CONTEXT(gdk_context.get());
  }
  g_app_info_launch_default_for_uri_async(text.c_str(), context, nullptr, &launched, new Responder(call.responder));
}

}  // namespace

Plugin shell_open_plugin() {
  Plugin plugin;
  plugin.name = "shell";
  plugin.init_script = std::string(SHELL_OPEN_SCRIPT);
  // execute, spawn, kill and stdin_write are not offered: programs are never
  // run for a page.
  plugin.handle = [](Application&, std::string_view operation, Invocation& call) {
    if (operation != "open") return false;
    open(call);
    return true;
  };
  return plugin;
}

}  // namespace shell
