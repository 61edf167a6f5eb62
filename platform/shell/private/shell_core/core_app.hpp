#pragma once
// The running application, platform-free: the windows by label, the script
// bridge's host and routing, the built-in groups that need no platform
// (app, path, event), the task runtime, the menu handler and the exit. It
// drives one `Backend` for everything the platform does.
//
// Threads: the `Application` methods as documented there (window requests
// from any thread); everything else on the main thread.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"
#include "shell_backend/assembly.hpp"
#include "shell_backend/backend.hpp"
#include "shell_backend/bridge_host.hpp"
#include "shell_core/serial_queues.hpp"
#include "shell_core/task_pool.hpp"

namespace shell {

class CoreApp final : public App, public Application, private BackendEvents {
 public:
  // Marks the calling thread as the main thread. `backend` must outlive
  // the core; it is attached here.
  CoreApp(AssemblyParts parts, Context context, Backend& backend);
  ~CoreApp() override;
  CoreApp(const CoreApp&) = delete;
  CoreApp& operator=(const CoreApp&) = delete;

  // App
  Application& handle() override { return *this; }
  // Runs the loop until `exit`, then ends the process with its status.
  [[noreturn]] void run() override;
  // The same without ending the process: the status `exit` was given.
  int run_until_exit();

  // Application
  bool has_window(std::string_view label) override;
  Result<> focus_window(std::string_view label) override;
  Result<> present_for_outside(std::string_view label, const OutsideActivation& activation) override;
  Result<> show_window(std::string_view label) override;
  Result<> create_window(WindowSpec spec) override;
  // Also what a backend asks for (BackendEvents).
  void spawn(std::function<void()> task) override;
  void run_in_order(std::string_view queue, std::function<void()> task) override;
  void rejudge_documents() override;
  void notify(std::string title, std::string body) override;
  void exit(int status) override;
  Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) override;
  Result<> set_tray_menu(std::string_view tray_id, Menu menu) override;
  void on_menu_event(MenuEventHandler handler) override;

  // Main thread only.
  [[nodiscard]] const Context& context() const { return context_; }
  [[nodiscard]] std::vector<std::string> labels() const;
  [[nodiscard]] bool window_open(std::string_view label) const override { return windows_.contains(label); }
  [[nodiscard]] const Document* document(std::string_view label) const override { return host_.document(label); }
  void when_judged(std::string_view label, BridgeHost::TrustWaiter then) override {
    host_.when_judged(label, std::move(then));
  }
  // Delivers {event, payload, source} to every local page that listens to
  // `event` (only the window `target`, when given). `source` is the
  // emitter's label ("" for the shell itself).
  void emit_event(std::string_view event, const nlohmann::json& payload, std::string_view source,
                  std::optional<std::string_view> target = std::nullopt);
  [[nodiscard]] bool exiting() const override { return exiting_; }

  // Runs `fn` on the main thread and waits for its result; on the main
  // thread, at once.
  template <class F>
  auto run_on_main(F&& fn) -> std::invoke_result_t<F>;
  [[nodiscard]] static bool on_main_thread();

 private:
  // BackendEvents
  void document_started(std::string_view label, std::string_view key, DocumentId document, std::string url,
                        std::string security_origin) override;
  std::uint64_t document_committed(std::string_view label) override;
  void document_identified(std::string_view label, std::string_view key, std::uint64_t ticket, DocumentId document,
                           std::string url, std::string security_origin) override;
  void call_arrived(std::string_view label, std::string_view key, DocumentId document, std::string url,
                    std::string name, std::string_view args, bool bytes, ReplySink reply) override;
  bool window_opened(std::string_view label) override;
  void window_closed(std::string_view label) override;
  void menu_activated(std::string_view id) override;
  void link_arrived(std::string link, OutsideActivation activation) override;

  void ready();
  // Whether `tray_id` is the tray the configuration declares; its error when not.
  [[nodiscard]] Result<> tray_known(std::string_view tray_id) const;
  Result<> create_window_on_main(WindowSpec spec);
  // Whether `label` names an open, visible window; the refusal when not.
  Result<> focusable(std::string_view label);
  void route(Invocation call);
  bool run_builtin(std::string_view group, std::string_view operation, Invocation& call);
  bool run_app_group(std::string_view operation, Invocation& call);
  bool run_path_group(std::string_view operation, Invocation& call);
  bool run_event_group(std::string_view operation, Invocation& call);
  bool run_window_group(std::string_view operation, Invocation& call);
  bool run_webview_group(std::string_view operation, Invocation& call);
  // Closes the window; queued, so that a call's reply goes out first and a
  // web view is never destroyed inside its own signal.
  void close_window_later(std::string_view label);

  // Listener ids by window label and event name. A window that closed or
  // navigated keeps its records until the next delivery finds it gone; a
  // new page under the same label has no handlers for them.
  struct EventListeners {
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> by_window;
    std::uint64_t next_id = 1;
  };
  // Application-level listeners that pages registered, by id. Nothing emits
  // application-level events yet, so the records are only kept and dropped.
  struct AppListener {
    std::string window_label;
    std::string event;
  };

  AssemblyParts parts_;
  Context context_;
  Backend& backend_;
  std::set<std::string, std::less<>> windows_;
  TaskPool pool_{8};
  SerialQueues queues_{[this](std::function<void()> task) { pool_.spawn(std::move(task)); }};
  BridgeHost host_;
  MenuEventHandler menu_handler_;
  EventListeners event_listeners_;
  std::map<std::uint64_t, AppListener> app_listeners_;
  std::uint64_t next_app_listener_ = 1;
  bool exiting_ = false;
  int exit_status_ = 0;
};

template <class F>
auto CoreApp::run_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  backend_.post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace shell
