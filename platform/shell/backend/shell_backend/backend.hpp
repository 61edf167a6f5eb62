#pragma once
// The seam between the platform-free core application and one platform's
// windows, web views, tray and run loop. The core owns every decision (which
// windows exist, which document may call what, who gets which reply, when
// the application ends); a backend only does what it is told and reports
// what the platform did.
//
// Threads: `Backend::post_to_main`, `BackendEvents::spawn` and
// `BackendEvents::exit` may be called from any thread; everything else on
// both sides belongs to the main thread, which the core marks when it is
// made. docs/backends.md walks through every hook for a new platform.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.hpp"
#include "shell/invocation.hpp"
#include "shell/result.hpp"
#include "shell_backend/bridge_host.hpp"

namespace shell {

// Sends one encoded reply (see `encode_bridge_reply`) to the call it belongs
// to. Main thread; called at most once.
using ReplySink = std::function<void(std::string encoded)>;

// The user's standard folders, which `path.resolve_directory` names in
// lower case ("home", "download", ...).
enum class UserFolder : std::uint8_t {
  Home,
  Config,
  Data,
  Cache,
  Runtime,
  Temp,
  Desktop,
  Document,
  Download,
  Audio,
  Picture,
  Public,
  Template,
  Video,
};

// What a backend reports to the core, and the little it asks of it. Main
// thread, except where a method says otherwise.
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
  // A link arrived from outside (a launch's argument, the desktop), with
  // the activation the request carried.
  virtual void link_arrived(std::string link, OutsideActivation activation) = 0;

  // The window's current top-frame document as the core knows it, or
  // nothing before its first (or when the label names no window).
  [[nodiscard]] virtual const Document* document(std::string_view label) const = 0;
  // Runs `then` with the trust of the window's current document once its
  // verdict is known (see `BridgeHost::when_judged`).
  virtual void when_judged(std::string_view label, BridgeHost::TrustWaiter then) = 0;
  // Whether the core holds a window under `label` (also one still being
  // made), so that a backend picking a label for a pop-up avoids it.
  [[nodiscard]] virtual bool window_open(std::string_view label) const = 0;
  // True once the application is ending: no new windows then.
  [[nodiscard]] virtual bool exiting() const = 0;
  // Runs `task` on a worker thread. Any thread.
  virtual void spawn(std::function<void()> task) = 0;
  // Ends the application the orderly way (every window closed, then the
  // loop), with `status`; for example when the desktop session ends or a
  // terminal interrupts the process. Any thread.
  virtual void exit(int status) = 0;
};

// Positions and sizes are in logical pixels, positions relative to the
// top-left corner of the whole screen (all monitors).
struct Point {
  int x = 0;
  int y = 0;
};

// One monitor as the desktop reports it.
struct Monitor {
  // The model name, when the desktop knows one.
  std::optional<std::string> name;
  Size size;
  Point position;
  int scale_factor = 1;
};

// Where a window is and how large. The inner rectangle is what its web view
// shows (below any bar the backend adds above the page); the outer one is
// the whole window with the frame the window manager draws, and the
// window's own rectangle when there is no frame.
struct WindowGeometry {
  Point inner_position;
  Size inner_size;
  Point outer_position;
  Size outer_size;
  // Where the web view's top-left corner sits inside the window.
  Point view_position;
  int scale_factor = 1;
};

// A window's title and state flags.
struct WindowState {
  std::string title;
  bool always_on_top = false;
  bool closable = true;
  bool decorated = true;
  // Whether the window takes input.
  bool enabled = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximizable = true;
  bool maximized = false;
  bool minimizable = true;
  bool minimized = false;
  bool resizable = true;
  bool visible = true;
};

enum class Theme { Light, Dark };

// What the `window` and `webview` groups ask of the platform. The core
// parses the pages' arguments, checks them and the labels, and writes the
// answers; a backend only measures and acts on its own windows. Every
// method belongs to the main thread. A label the backend has no window for
// answers nothing (or is ignored, for the requests).
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;

  // The window's geometry and its state.
  [[nodiscard]] virtual std::optional<WindowGeometry> window_geometry(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<WindowState> window_state(std::string_view label) = 0;
  // Every monitor, in the desktop's order.
  [[nodiscard]] virtual std::vector<Monitor> monitors() = 0;
  // The primary monitor, when the desktop names one.
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() = 0;
  // The monitor that shows most of the window, when it has been placed.
  [[nodiscard]] virtual std::optional<Monitor> window_monitor(std::string_view label) = 0;
  // Where the pointer is, or nothing when there is no pointer device.
  [[nodiscard]] virtual std::optional<Point> cursor_position() = 0;
  // Whether the desktop's theme is light or dark.
  [[nodiscard]] virtual Theme theme() = 0;

  // Hides the window (it stays open; `show_window` brings it back).
  virtual void hide_window(std::string_view label) = 0;
  // Maximises the window or gives it back its former size.
  virtual void set_maximized(std::string_view label, bool maximized) = 0;
  // Opens the developer tools for the window's web view, or closes them if
  // open. False when this build carries no developer tools.
  virtual bool toggle_devtools(std::string_view label) = 0;
};

class Backend : public WindowQueries {
 public:
  virtual ~Backend() = default;

  // Where the backend reports to; called once, before anything else.
  virtual void attach(BackendEvents& events) = 0;
  // Once attached, before the loop: what may fail while the platform is set
  // up (the engine, the window icon, the tray). Main thread.
  [[nodiscard]] virtual Result<> prepare() { return {}; }

  // Queues `fn` to run on the main thread after the caller has returned to
  // the loop, also when called on the main thread. Any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Runs the loop: `on_ready` once it runs, then until `quit_loop`. Returns
  // the status that `quit_loop` was given.
  virtual int run_loop(std::function<void()> on_ready) = 0;
  virtual void quit_loop(int status) = 0;
  // Last words before the process ends (the tray's files, for example).
  virtual void clean_up() = 0;

  // Creates and shows a window whose web view loads `url` (for
  // `spec.outside`, without taking the focus unless the activation lets it). The core has
  // checked the label; the window lives until `close_window` or the user
  // closes it, and either way ends with `BackendEvents::window_closed`.
  virtual Result<> open_window(const WindowSpec& spec, const std::string& url) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  // Asks the window manager to give the window the focus.
  virtual void focus_window(std::string_view label) = 0;
  // Brings the window forward for a request from outside (see
  // `Application::present_for_outside`).
  virtual void present_for_outside(std::string_view label, const OutsideActivation& activation) = 0;
  virtual void load_url(std::string_view label, const std::string& url) = 0;
  // The address of the document the window's web view last committed to.
  [[nodiscard]] virtual std::optional<std::string> committed_url(std::string_view label) = 0;
  // Hands `json` (ASCII-only JSON) to the event dispatcher of the window's
  // document `document`; dropped if another document has taken its place
  // by the time it arrives.
  virtual void deliver_event(std::string_view label, DocumentId document, const std::string& json) = 0;

  // The user's standard folder, or nothing when the user has none.
  [[nodiscard]] virtual std::optional<std::string> user_folder(UserFolder folder) = 0;

  // A desktop notification with nothing to click, told by the application.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // The tray entry the configuration declares; the core asks for no other
  // (it answers "tray `<id>` not found" itself).
  virtual Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) = 0;
  virtual Result<> set_tray_menu(std::string_view tray_id, const Menu& menu) = 0;
  // Whether a tray host shows the entry, so that windows can be brought
  // back after the last one closed.
  [[nodiscard]] virtual bool tray_hosted() = 0;
};

}  // namespace shell
