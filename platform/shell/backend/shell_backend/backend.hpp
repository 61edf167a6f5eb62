#pragma once
// The seam between the platform-free core application and one platform's
// windows, web views, tray and run loop. The core owns every decision (which
// windows exist, which document may call what, who gets which reply, when
// the application ends); a backend only does what it is told and reports
// what the platform did.
//
// Threads: `post_to_main` may be called from any thread; everything else on
// both sides belongs to the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/application.hpp"
#include "shell/invocation.hpp"
#include "shell/result.hpp"
#include "shell_backend/bridge_host.hpp"

namespace shell {

// Sends one encoded reply (see `encode_bridge_reply`) to the call it belongs
// to. Main thread; called at most once.
using ReplySink = std::function<void(std::string encoded)>;

// What a backend reports to the core. Main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The window's top frame started a new document at `url`, whose security
  // origin is `security_origin` ("null" when opaque). `key` is what the page
  // side's native half sent along; anything but the run's invoke key is
  // ignored.
  virtual void document_started(std::string_view label, std::string_view key, DocumentId document,
                                std::string url, std::string security_origin) = 0;
  // The window's top frame committed a document (a load, a restore from the
  // back/forward cache, a step in history), which the backend does not know
  // yet. The window has no capability until the page side names the
  // document it now holds in `document_identified`, with the returned
  // ticket.
  [[nodiscard]] virtual std::uint64_t document_committed(std::string_view label) = 0;
  virtual void document_identified(std::string_view label, std::string_view key, std::uint64_t ticket,
                                   DocumentId document, std::string url, std::string security_origin) = 0;
  // A page called a command. A call without the run's key is dropped
  // unanswered; every other call gets exactly one reply through `reply`.
  virtual void call_arrived(std::string_view label, std::string_view key, DocumentId document, std::string url,
                            std::string name, std::string_view args, bool bytes, ReplySink reply) = 0;
  // The backend opened a window of its own accord (a page's pop-up), under
  // `label`. False when the core refuses it (the label is invalid or taken,
  // or the application is exiting): the backend then does not open it.
  [[nodiscard]] virtual bool window_opened(std::string_view label) = 0;
  // The window is gone (closed by the user, the page or the core).
  virtual void window_closed(std::string_view label) = 0;
  // The user chose a menu item (the tray's, or a desktop action naming one).
  virtual void menu_activated(std::string_view id) = 0;
  // A link arrived from outside (a launch's argument, the desktop).
  virtual void link_arrived(std::string link) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Where the backend reports to; called once, before anything else.
  virtual void attach(BackendEvents& events) = 0;

  // Queues `fn` to run on the main thread after the caller has returned to
  // the loop, also when called on the main thread. Any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Runs the loop: `on_ready` once it runs, then until `quit_loop`. Returns
  // the status that `quit_loop` was given.
  virtual int run_loop(std::function<void()> on_ready) = 0;
  virtual void quit_loop(int status) = 0;
  // Last words before the process ends (the tray's files, for example).
  virtual void clean_up() = 0;

  // Creates and shows a window whose web view loads `url`. The core has
  // checked the label; the window lives until `close_window` or the user
  // closes it, and either way ends with `BackendEvents::window_closed`.
  virtual Result<> open_window(const WindowSpec& spec, const std::string& url) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual bool window_visible(std::string_view label) = 0;
  // Asks the window manager to give the window the focus.
  virtual void focus_window(std::string_view label) = 0;
  virtual void load_url(std::string_view label, const std::string& url) = 0;
  // The address of the document the window's web view last committed to.
  [[nodiscard]] virtual std::optional<std::string> committed_url(std::string_view label) = 0;
  // Hands `json` (ASCII-only JSON) to the event dispatcher of the window's
  // document `document`; dropped if another document has taken its place
  // by the time it arrives.
  virtual void deliver_event(std::string_view label, DocumentId document, const std::string& json) = 0;

  // The window and monitor queries and requests of the `window` and
  // `webview` groups, already admitted by the manifest. False when the
  // backend does not implement the operation.
  virtual bool run_window_operation(std::string_view group, std::string_view operation, Invocation& call) = 0;
  // The user's standard folder by its `path.resolve_directory` name
  // ("home", "download", ...), or nothing when the user has none.
  [[nodiscard]] virtual std::optional<std::string> user_folder(std::string_view name) = 0;

  // A desktop notification with nothing to click, told by the application.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // The tray entry the configuration declares, if any.
  virtual Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) = 0;
  virtual Result<> set_tray_menu(std::string_view tray_id, const Menu& menu) = 0;
  // Whether a tray host shows the entry, so that windows can be brought
  // back after the last one closed.
  [[nodiscard]] virtual bool tray_hosted() = 0;
};

}  // namespace shell
