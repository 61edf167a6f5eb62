#pragma once
// The GTK 3 / WebKitGTK 4.1 application: windows by label, the script
// bridge, the asset scheme and the run loop. Everything here runs on the main
// thread unless a method says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "instance.hpp"
#include "shell/builder.hpp"
#include "shell_backend/assembly.hpp"
#include "shell_backend/bridge_host.hpp"
#include "shell_backend/rendering_policy.hpp"
#include "shell_backend/serial_queues.hpp"
#include "shell_backend/task_pool.hpp"

namespace shell::gtk {

class PageRecovery;
class Tray;

using shell::AssemblyParts;

class GtkShellApp final : public App, public Application {
 public:
  struct Window;

  GtkShellApp(AssemblyParts parts, Context context);
  ~GtkShellApp() override;

  // Initialises the web context, scheme, icon and tray. Main thread.
  Result<> prepare();

  // App
  Application& handle() override { return *this; }
  [[noreturn]] void run() override;

  // Application (any thread for the window requests)
  bool has_window(std::string_view label) override;
  Result<> focus_window(std::string_view label) override;
  Result<> show_window(std::string_view label) override;
  Result<> create_window(WindowSpec spec) override;
  void spawn(std::function<void()> task) override;
  void run_in_order(std::string_view queue, std::function<void()> task) override;
  void rejudge_documents() override;
  void exit(int status) override;
  Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) override;
  Result<> set_tray_menu(std::string_view tray_id, Menu menu) override;
  void on_menu_event(MenuEventHandler handler) override;

  // Main thread only.
  Window* find(std::string_view label);
  std::vector<std::string> labels() const;
  const Context& context() const { return context_; }
  // The toplevel and the web view of a window that `find` returned; both
  // live as long as the window.
  static GtkWindow* toplevel(const Window& window);
  static WebKitWebView* web_view(const Window& window);
  void close_window(std::string_view label);
  void dispatch_menu_event(std::string_view id);
  // The window's current top-frame document as the bridge knows it, or
  // nothing before its first.
  const Document* document(const Window& window) const;
  // Hands `json` (ASCII-only JSON) to the event dispatcher of the window's
  // current document, if that is still `document` when it arrives.
  void deliver_event(const Window& window, DocumentId document, const std::string& json);

 private:
  Result<> create_window_on_main(WindowSpec spec);
  void on_user_message(Window& window, WebKitUserMessage* message);
  void route(Invocation call);
  void ready();
  void window_destroyed(const std::string& label);
  [[noreturn]] void finish_exit(int status);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

  friend struct WindowCallbacks;

  AssemblyParts parts_;
  Context context_;
  WebKitWebContext* web_context_ = nullptr;  // the default context, not owned
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  TaskPool pool_{8};
  SerialQueues queues_{[this](std::function<void()> task) { pool_.spawn(std::move(task)); }};
  BridgeHost host_;
  MenuEventHandler menu_handler_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<PageRecovery> recovery_;
  // Decided once, in prepare(), for every web view.
  Acceleration acceleration_ = Acceleration::EngineDefault;
  bool exiting_ = false;
  int exit_status_ = 0;
};

}  // namespace shell::gtk
