// A bare WebKitGTK host, the baseline for the application's bridge and memory
// benchmarks: one window per URL given, each a WebKitWebView on the default
// web context with its own user content manager. Pages get one script-message
// handler with reply (`window.webkit.messageHandlers.<name>.postMessage(x)`,
// a Promise) that answers at once, on the main thread, with a fixed string
// ("pong" unless --reply gives another). Nothing else: no bridge script, no
// JSON, no routing, no custom scheme. --sandbox runs the web processes in
// bubblewrap, as the application does; --accel never turns accelerated
// compositing off (WebKitSettings:hardware-acceleration-policy), as the
// application does where there is no hardware rendering.
//
//   bridge_baseline [--handler NAME] [--reply TEXT] [--size WxH] [--sandbox] [--accel never|default] URL...
//
// The process ends when its last window closes, or on SIGTERM / SIGINT.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxglib/handles.hpp"

namespace {

using qxglib::GObjectPtr;

struct Options {
  std::string handler = "bench";
  std::string reply = "pong";
  int width = 1280;
  int height = 820;
  bool sandbox = false;
  bool accelerated_compositing_off = false;
  std::vector<std::string> urls;
};

constexpr std::string_view USAGE =
    "usage: bridge_baseline [--handler NAME] [--reply TEXT] [--size WxH] [--sandbox] [--accel never|default] "
    "URL...\n";

std::optional<std::pair<int, int>> parse_size(std::string_view text) {
  int width = 0;
  int height = 0;
  char tail = 0;
  if (std::sscanf(std::string(text).c_str(), "%dx%d%c", &width, &height, &tail) != 2) return std::nullopt;
  if (width <= 0 || height <= 0) return std::nullopt;
  return std::pair{width, height};
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--handler" && has_value) {
      options.handler = argv[++i];
    } else if (arg == "--reply" && has_value) {
      options.reply = argv[++i];
    } else if (arg == "--size" && has_value) {
      auto size = parse_size(argv[++i]);
      if (!size) return std::nullopt;
      options.width = size->first;
      options.height = size->second;
    } else if (arg == "--sandbox") {
      options.sandbox = true;
    } else if (arg == "--accel" && has_value) {
      const std::string_view mode = argv[++i];
      if (mode != "never" && mode != "default") return std::nullopt;
      options.accelerated_compositing_off = mode == "never";
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.urls.emplace_back(arg);
    }
  }
  if (options.urls.empty()) return std::nullopt;
  return options;
}

// Lives on main()'s stack for the whole run; only the main thread uses it.
struct Host {
  std::string reply;
  int open_windows = 0;
};

// Answers every message at once with the same text; the page's promise
// resolves with it.
gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* host = static_cast<const Host*>(data);
  auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), host->reply.c_str()));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

void on_window_destroyed(GtkWidget* /*window*/, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (--host->open_windows == 0) gtk_main_quit();
}

gboolean on_quit_signal(gpointer /*data*/) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void open_window(Host& host, WebKitWebContext* context, const Options& options, const std::string& url) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), options.handler.c_str(),
                                                                          nullptr);
  const std::string signal = "script-message-with-reply-received::" + options.handler;
  // The manager outlives the handler: the view holds it until the window goes.
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_message), &host);

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (options.accelerated_compositing_off)
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                              "settings", settings.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // owned by GTK's toplevel list
  gtk_window_set_title(GTK_WINDOW(window), url.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(window), view);
  ++host.open_windows;
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &host);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(USAGE.data(), stderr);
    return 2;
  }
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();  // owned by WebKit
  if (options->sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);

  Host host{options->reply};
  for (const std::string& url : options->urls) open_window(host, context, *options, url);

  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  gtk_main();
  return EXIT_SUCCESS;
}
