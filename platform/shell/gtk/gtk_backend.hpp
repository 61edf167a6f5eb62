#pragma once
// The GTK 3 / WebKitGTK 4.1 backend: windows with their web views, the
// bridge's transport to the web processes' module, the asset scheme, the
// tray and the run loop. The core decides; this class does what it is told
// and reports what GTK and WebKit did, through `BackendEvents` alone.
// Everything here runs on the main thread unless a method says otherwise.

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
#include "shell_backend/backend.hpp"
#include "shell_backend/browser_keys.hpp"
#include "shell_backend/page_capabilities.hpp"
#include "shell_backend/page_clipboard.hpp"
#include "shell_backend/page_requests.hpp"
#include "shell_backend/refusal_log.hpp"
#include "shell_backend/rendering_policy.hpp"
#include "shell_backend/web_sandbox.hpp"
#include "shell_backend/window_places.hpp"

namespace shell::gtk {

class Downloads;
class Notifier;
class PageNotifications;
class RecoveryViews;
class Tray;
class WebViewFactory;
struct WindowMemory;

using shell::AssemblyParts;

class GtkBackend final : public Backend {
 public:
  struct Window;

  // Keeps what the backend itself needs of the parts (the invoke key and the
  // plug-ins' scripts for the web processes, the certificate exceptions,
  // the instance registration) and of the configuration.
  GtkBackend(AssemblyParts& parts, const AppConfig& config);
  ~GtkBackend() override;

  // Initialises the web context, scheme, icon and tray. Main thread.
  Result<> prepare() override;
  // Backend
  void attach(BackendEvents& events) override { events_ = &events; }
  void post_to_main(std::function<void()> fn) override;
  time_point now() override;
  Timer start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  int run_loop(std::function<void()> on_ready) override;
  void quit_loop(int status) override;
  void clean_up() override;
  Result<> open_window(const WindowSpec& spec, const std::string& url) override;
  void close_window(std::string_view label) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void present_for_outside(std::string_view label, const OutsideActivation& activation) override;
  void load_url(std::string_view label, const std::string& url) override;
  std::optional<std::string> committed_url(std::string_view label) override;
  void deliver_event(std::string_view label, DocumentId document, const std::string& json) override;
  std::optional<std::string> user_folder(UserFolder folder) override;
  Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) override;
  Result<> set_tray_menu(std::string_view tray_id, const Menu& menu) override;
  bool tray_hosted() override;
  void notify(const std::string& title, const std::string& body) override;

  // WindowQueries (window_queries.cpp)
  std::optional<WindowGeometry> window_geometry(std::string_view label) override;
  std::optional<WindowState> window_state(std::string_view label) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<Monitor> window_monitor(std::string_view label) override;
  std::optional<Point> cursor_position() override;
  Theme theme() override;
  void hide_window(std::string_view label) override;
  void set_maximized(std::string_view label, bool maximized) override;
  bool toggle_devtools(std::string_view label) override;

  // Main thread only.
  Window* find(std::string_view label);
  // The label of the window that shows `view`, or "".
  std::string label_of(WebKitWebView* view) const;
  // The labels of the backend's windows, in order.
  std::vector<std::string> labels() const;
  // The toplevel of a window that `find` returned; it lives as long as the
  // window.
  static GtkWindow* toplevel(const Window& window);
  void dispatch_menu_event(std::string_view id);
  // A link from outside, with the activation its request carried (empty: none).
  void dispatch_link(std::string link, std::string activation_token);
  // The window's current top-frame document as the bridge knows it, or
  // nothing before its first.
  const Document* document(const Window& window) const;

 private:
  // A new toplevel (not shown) around `view`, registered under `label`, with
  // the bridge's and the page features' handlers on both.
  Window& add_window(const std::string& label, WebKitWebView* view);
  // The window's downloads strip and its page's notifications.
  void attach_transfers(Window& window);
  // The window's title, size limits and place, from its `WindowSpec`.
  void dress_window(Window& record, const WindowSpec& spec);

  // prepare()'s steps, in order.
  // The web context every view shares: the bridge's module, the sandbox,
  // the application's scheme; and the views' factory.
  Result<> set_up_web_context();
  // Notifications, downloads and the pages' notification permission.
  void set_up_page_services();
  // The server's cookies kept on disk.
  void keep_sign_ins();
  Result<> set_window_icon();
  // The notifications' icon: the installed one by name, else `pixbuf`.
  void set_notification_icon(GdkPixbuf* pixbuf);
  // SIGTERM, SIGINT and SIGHUP end the application the orderly way.
  void end_on_signals();
  // The windows' recovery from failed loads; it reads the start-up
  // certificate exceptions and first addresses on workers.
  void start_recovery();

  // page_features.cpp: fullscreen, zoom and their keys, the clipboard
  // permission, pop-up windows.
  void add_page_features(Window& window);
  GtkWidget* open_popup(Window& opener, WebKitNavigationAction* action);
  // A new pop-up window of `opener` (its view related to the opener's), or
  // null when the core will not have it.
  Window* make_popup(Window& opener, const std::string& target);
  // "Open window" on a blocked one: the address in a window of its own.
  void open_blocked_popup(const std::string& opener_label, const std::string& target);
  // A refusal in the window `label` for the log, bounded per window.
  void log_refusal(const std::string& label, std::string text);
  // A response at `target` was kept from replacing the server's page in
  // `window`: logged and shown in the window, with a way on.
  void replacement_refused(Window& window, const std::string& target, const ReplacementEvidence& evidence);
  // A pop-up with an opener shows a page at `url`: the opener learns
  // whether it is of another origin than its own top document.
  void popup_shows(Window& popup, std::string_view url);
  void zoom(Window& window, ZoomStep step);
  void toggle_fullscreen(Window& window);
  void browser_action(Window& window, BrowserAction action);
  // page_clipboard.cpp: a top-frame document's read, write or permission
  // query of the clipboard (page_clipboard.hpp), answered asynchronously.
  void clipboard_request(Window& window, WebKitUserMessage* message);
  void answer_clipboard(const std::string& label, GObjectPtr<WebKitUserMessage> message, ClipboardUse use,
                        DocumentId document, std::string text);
  // find_bar.cpp: Ctrl+F.
  void find_in_page(Window& window);
  // print_dialog.cpp: the desktop's print dialog for a window's page, for
  // Ctrl+P (`asked` null) and for the page's window.print() (the web
  // view's operation); one at a time per window, the page's only in the
  // window the user is in. run_print_dialog shows it, in a loop of its own.
  void attach_printing(Window& window);
  void print_page(Window& window, WebKitPrintOperation* asked);
  void run_print_dialog(Window& window, WebKitPrintOperation* asked);

  // window_memory.cpp: each label's size, maximised state and position,
  // kept across closes and restarts. `keep_place` on the window's end,
  // `save_places` at the application's end.
  // `read_places` starts reading the file on a thread of its own; windows
  // opened before it is read take their places when it is.
  void read_places();
  void places_read(WindowPlaces places);
  void restore_place(Window& window, const WindowSpec& spec);
  void keep_place(Window& window);
  void save_places();
  // keyboard_capture.cpp: tells the window's keyboard capture whether its
  // page is the server's, now or once the verdict arrives.
  void judge_capture(Window& window);
  void on_user_message(Window& window, WebKitUserMessage* message);
  // The top frame committed a document: the core learns it, and the page
  // side is asked which document that is.
  void top_frame_committed(Window& window);
  void document_named(const std::string& label, std::uint64_t ticket, WebKitUserMessage* reply);
  void window_destroyed(Window& window);
  // Whether WebKit's sandbox can start, tried on a worker; the first loads
  // wait for the answer (at most SANDBOX_TRIAL_WAIT), and without the
  // sandbox the application explains and ends.
  void check_sandbox();
  void sandbox_unavailable(const SandboxProblem& problem);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

  friend struct WindowCallbacks;
  friend struct PageFeatureCallbacks;
  friend struct WindowMemoryCallbacks;
  friend struct PrintCallbacks;

  std::string invoke_key_;
  std::string page_script_;
  const CertificateExceptions* certificates_ = nullptr;
  StartAddress start_address_;
  std::unique_ptr<PlatformInstance> instance_;
  AppConfig config_;
  BackendEvents* events_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;  // the default context, not owned
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<RecoveryViews> recovery_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<PageNotifications> page_notifications_;
  ZoomMemory zoom_;
  std::shared_ptr<WindowMemory> memory_;
  PopupLabels popup_labels_;
  RefusalLog refusals_;
  // Every window's view, and the spare made ahead for the next window.
  std::unique_ptr<WebViewFactory> views_;
  int exit_status_ = 0;
  bool sandbox_passed_ = false;
};

}  // namespace shell::gtk
