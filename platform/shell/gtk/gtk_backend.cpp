#define G_LOG_DOMAIN "qx-shell"

#include "gtk_backend.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "downloads.hpp"
#include "notifier.hpp"
#include "page_notifications.hpp"
#include "shell_backend/bridge_script.hpp"
#include "shell_backend/builtin_groups.hpp"
#include "main_loop.hpp"
#include "outside_present.hpp"
#include "page_recovery.hpp"
#include "rendering_probe.hpp"
#include "sandbox_probe.hpp"
#include "shell_backend/assets.hpp"
#include "shell_backend/bridge_protocol.hpp"
#include "shell/panic.hpp"
#include "shell_backend/permissions.hpp"
#include "shell_backend/problem_log.hpp"
#include "tray.hpp"
#include "web_view_factory.hpp"
#include "web_extension/wire.hpp"
#include "window_record.hpp"

namespace shell::gtk {

struct WindowCallbacks {
  // A window opened without a title of its own is titled by its page.
  static void on_page_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<GtkBackend::Window*>(data);
    const gchar* title = webkit_web_view_get_title(view);
    const gchar* uri = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(window->window), page_window_title(title ? title : "", uri ? uri : "").c_str());
  }
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* window = static_cast<GtkBackend::Window*>(data);
    window->app->on_user_message(*window, message);
    return TRUE;
  }
  // For the debug log: which page a window shows, the application's own
  // pages (connect, failure) included, each of which names itself.
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    const gchar* title = webkit_web_view_get_title(view);
    if (title && *title) g_debug("window %s: page \"%s\"", static_cast<GtkBackend::Window*>(data)->label.c_str(), title);
  }
  static void on_responsive(WebKitWebView* view, GParamSpec*, gpointer data) {
    g_debug("window %s: page %s", static_cast<GtkBackend::Window*>(data)->label.c_str(),
            webkit_web_view_get_is_web_process_responsive(view) ? "responding" : "not responding");
  }
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer data) {
    // WebKit's own dialog asks.
    g_debug("window %s: the server asks for a password", static_cast<GtkBackend::Window*>(data)->label.c_str());
    return FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<GtkBackend::Window*>(data);
    window->app->window_destroyed(*window);
  }
  // Every document the top frame commits, however it got there (a load, a
  // restore from the back/forward cache, a step in history); and when the
  // window's loads start and end, which decides when the next window's
  // spare view is made.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<GtkBackend::Window*>(data);
    switch (event) {
      case WEBKIT_LOAD_STARTED: window->app->views_->page_loading(window->label); return;
      case WEBKIT_LOAD_COMMITTED: window->app->top_frame_committed(*window); return;
      case WEBKIT_LOAD_FINISHED: window->app->views_->page_settled(window->label); return;
      case WEBKIT_LOAD_REDIRECTED: return;
    }
  }
  // window.open: a child window for the configured server's pages only.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* window = static_cast<GtkBackend::Window*>(data);
    return window->app->open_popup(*window, action);
  }
};

namespace {

// The folder that holds the bridge's web-process module: installed, it is
// found through its path relative to the executable's folder; in the build
// tree it sits beside the executable.
Result<std::string> web_extension_folder() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return fail("cannot find the application's own executable");
  GCharPtr folder(g_path_get_dirname(exe.get()));
  for (const char* relative : {QX_WEB_EXTENSION_RELDIR, "web-extensions"}) {
    GCharPtr candidate(g_build_filename(folder.get(), relative, nullptr));
    GCharPtr module(g_build_filename(candidate.get(), wire::MODULE_NAME, nullptr));
    if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) {
      GCharPtr canonical(g_canonicalize_filename(candidate.get(), nullptr));
      return std::string(canonical.get());
    }
  }
  return fail(std::string("the bridge module ") + wire::MODULE_NAME + " is missing beside " + exe.get());
}

}  // namespace

GtkBackend::GtkBackend(AssemblyParts& parts, const AppConfig& config)
    : invoke_key_(parts.invoke_key),
      page_script_(bridge_script(parts.plugins, builtin_script())),
      certificates_(parts.certificates),
      start_address_(std::move(parts.start_address)),
      instance_(std::move(parts.instance)),
      config_(config) {}

GtkBackend::~GtkBackend() {
  windows_.clear();
  downloads_.reset();
  if (tray_) tray_->clean_up();
}

Result<> GtkBackend::prepare() {
  // Tried meanwhile: whether WebKit's sandbox can start here.
  check_sandbox();
  if (auto ready = set_up_web_context(); !ready) return ready;
  set_up_page_services();
  keep_sign_ins();
  read_places();
  if (auto icon = set_window_icon(); !icon) return icon;
  end_on_signals();
  if (config_.tray) {
    auto tray = Tray::create(*config_.tray, [this](std::string_view id) { dispatch_menu_event(id); });
    if (!tray) return fail(tray.error());
    tray_ = std::move(*tray);
  }
  // Last, once nothing else can fail.
  start_recovery();
  return {};
}

Result<> GtkBackend::set_up_web_context() {
  // Without hardware rendering, compositing would run on software GL: the
  // views draw without it. A directory listing and an ioctl, well under a
  // millisecond, so it is simply done here, before the engine starts.
  const Acceleration acceleration = process_rendering();
  web_context_ = webkit_web_context_get_default();
  views_ = std::make_unique<WebViewFactory>(web_context_, acceleration, *this);
  // The bridge lives in a module of the web processes: it binds each call to
  // the document that made it, and page script never holds a secret.
  auto modules = web_extension_folder();
  if (!modules) return fail(modules.error());
  webkit_web_context_set_web_extensions_directory(web_context_, modules->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_, g_variant_new(wire::INIT_TYPE, invoke_key_.c_str(), page_script_.c_str()));
  // The web processes run in bubblewrap's sandbox.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  webkit_web_context_register_uri_scheme(web_context_, std::string(APP_SCHEME).c_str(), &GtkBackend::serve_asset,
                                         this, nullptr);
  // Secure and local: no remote page can fetch, frame or navigate to the
  // application's pages and so become a local page.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(APP_SCHEME).c_str());
  return {};
}

void GtkBackend::set_up_page_services() {
  // Desktop notifications: the pages' own and the finished downloads'.
  // Named as the windows are (the launcher's name), not by the internal
  // product name.
  notifier_ = std::make_unique<Notifier>(shown_name(config_), config_.identity.identifier);
  // Only pages of the configured server and the application's own pages may
  // put files on this computer: a page of another site (a link followed
  // away from the server) cannot, nor can a frame of another site inside
  // the server's page without a click. The window judges, on the evidence.
  downloads_ = std::make_unique<Downloads>(
      web_context_, *notifier_,
      Downloads::Hooks{
          .judge =
              [this](const std::string& label, const RequestEvidence& evidence) {
                Window* w = find(label);
                return w ? w->asks.download(events_->document(label), evidence) : Verdict::Refuse;
              },
          .window_of = [this](WebKitWebView* view) { return label_of(view); },
          .refused = [this](const std::string& label, std::string text) { log_refusal(label, std::move(text)); },
          .several =
              [this](const std::string& label, bool allowed) {
                Window* w = find(label);
                const Document* page = events_->document(label);
                if (w && page) w->asks.several_downloads(page->id, allowed);
              }});
  page_notifications_ = std::make_unique<PageNotifications>(
      web_context_, *notifier_,
      PageNotifications::Hooks{
          [this](WebKitWebView* view) { return label_of(view); },
          [this](const std::string& label, BridgeHost::TrustWaiter then) {
            events_->when_judged(label, std::move(then));
          },
          [this](const std::string& label) {
            const Document* page = events_->document(label);
            return page ? page->url : std::string();
          },
          [this](const std::string& label) {
            if (Window* w = find(label)) {
              gtk_widget_show(w->window);
              gtk_window_present_with_time(GTK_WINDOW(w->window), GDK_CURRENT_TIME);
            }
          }});
}

void GtkBackend::keep_sign_ins() {
  // Signed-in sessions of the server survive a restart.
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_);
  WebKitCookieManager* cookies = data ? webkit_website_data_manager_get_cookie_manager(data) : nullptr;
  if (!cookies) return;
  const std::string folder = std::string(g_get_user_data_dir()) + "/" + config_.identity.identifier;
  g_mkdir_with_parents(folder.c_str(), 0700);
  webkit_cookie_manager_set_persistent_storage(cookies, (folder + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

Result<> GtkBackend::set_window_icon() {
  const auto& icon = config_.window_icon.png;
  if (icon.empty()) return {};
  GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GErrorPtr error;
  if (gdk_pixbuf_loader_write(loader.get(), icon.data(), icon.size(), GErrorOut(error)) &&
      gdk_pixbuf_loader_close(loader.get(), GErrorOut(error))) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    gtk_window_set_default_icon(pixbuf);
    set_notification_icon(pixbuf);
    return {};
  }
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  return fail("cannot decode the window icon: " + error_text(error));
}

void GtkBackend::set_notification_icon(GdkPixbuf* pixbuf) {
  Notifier::Icon icon;
  const std::string& name = config_.identity.identifier;
  if (GtkIconTheme* theme = gtk_icon_theme_get_default(); theme && gtk_icon_theme_has_icon(theme, name.c_str())) {
    icon.icon_name = name;
  } else {
    // Not installed: the compiled-in image itself.
    GObjectPtr<GdkPixbuf> rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba) return;
    icon.width = gdk_pixbuf_get_width(rgba.get());
    icon.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    for (int y = 0; y < icon.height; ++y)
      icon.rgba.insert(icon.rgba.end(), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                       pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(icon.width) * 4);
  }
  notifier_->set_icon(std::move(icon));
}

void GtkBackend::end_on_signals() {
  // Logging out or a terminal's Ctrl-C ends the application the orderly way,
  // so the tray's image file is removed and every window closed.
  struct SignalExit {
    GtkBackend* app;
    int signum;
  };
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signum,
        [](gpointer data) -> gboolean {
          const auto* request = static_cast<SignalExit*>(data);
          request->app->events_->exit(128 + request->signum);
          return G_SOURCE_CONTINUE;
        },
        new SignalExit{this, signum}, [](gpointer data) { delete static_cast<SignalExit*>(data); });
  }
}

void GtkBackend::start_recovery() {
  recovery_ = std::make_unique<RecoveryViews>(
      web_context_, certificates_, *this, [this](std::function<void()> task) { events_->spawn(std::move(task)); },
      [this](std::string_view label) { return events_->document(label); });
  recovery_->set_outsiders(
      [this](std::string_view label) {
        const Window* window = find(label);
        return window ? window->replacement.outsiders(document(*window)) : ReplacementEvidence{};
      },
      [this](std::string_view label, const std::string& uri) {
        if (Window* window = find(label)) window->replacement.app_load(uri);
      });
  // The first loads wait for the sandbox's trial, which check_sandbox
  // started, at most SANDBOX_TRIAL_WAIT from here.
  if (sandbox_passed_) {
    recovery_->controller().sandbox_trial_passed();
  } else {
    recovery_->controller().sandbox_trial_started();
  }
  // It starts reading the trusted certificates on a worker.
  std::vector<std::string> first_windows;
  for (const WindowEntry& entry : config_.windows) {
    if (entry.create_at_start) first_windows.push_back(entry.label);
  }
  recovery_->controller().start(start_address_, std::move(first_windows));
}


// ---- the web processes' sandbox -------------------------------------------------

void GtkBackend::check_sandbox() {
  std::optional<std::string> off;
  if (const gchar* value = g_getenv(std::string(SANDBOX_OFF_VARIABLE).c_str())) off = value;
  // The first loads wait for the trial a bounded time (the recovery's); a
  // problem the trial finds later is still explained.
  events_->spawn([this, off = std::move(off)]() mutable {
    SandboxFacts facts = probe_sandbox(std::move(off));
    post_to_main([this, facts = std::move(facts)] {
      std::optional<SandboxProblem> problem = judge_sandbox(facts, shown_name(config_));
      if (problem) return sandbox_unavailable(*problem);
      sandbox_passed_ = true;
      if (recovery_) recovery_->controller().sandbox_trial_passed();
    });
  });
}

void GtkBackend::sandbox_unavailable(const SandboxProblem& problem) {
  std::fprintf(stderr, "%s: %s\n%s\n", g_get_prgname(), problem.title.c_str(), problem.text.c_str());
  GtkWindow* parent = nullptr;
  if (!windows_.empty()) parent = GTK_WINDOW(windows_.begin()->second->window);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             problem.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", problem.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), problem.title.c_str());
  // The commands in the text can be copied.
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* item = labels; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  }
  g_list_free(labels);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
                     gtk_widget_hide(GTK_WIDGET(self));
                     static_cast<GtkBackend*>(data)->events_->exit(SANDBOX_EXIT_STATUS);
                   }),
                   this);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  // Selectable labels take the focus with all their text selected; the
  // button keeps it, so Enter closes.
  if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE))
    gtk_widget_grab_focus(close);
}

// ---- the loop ---------------------------------------------------------------------

void GtkBackend::post_to_main(std::function<void()> fn) { gtk::post_to_main(std::move(fn)); }

Clock::time_point GtkBackend::now() { return std::chrono::steady_clock::now(); }

Timer GtkBackend::start_timer(std::chrono::milliseconds delay, std::function<void()> fn) {
  return start_main_timer(delay, std::move(fn));
}

int GtkBackend::run_loop(std::function<void()> on_ready) {
  struct Ready {
    GtkBackend* app;
    std::function<void()> on_ready;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* ready = static_cast<Ready*>(data);
        ready->on_ready();
        // Launches and desktop actions from other processes, now that the
        // menu handler is in place.
        if (ready->app->instance_) static_cast<Instance&>(*ready->app->instance_).attach(*ready->app);
        return G_SOURCE_REMOVE;
      },
      new Ready{this, std::move(on_ready)}, [](gpointer data) { delete static_cast<Ready*>(data); });
  gtk_main();
  return exit_status_;
}

void GtkBackend::quit_loop(int status) {
  exit_status_ = status;
  gtk_main_quit();
}

void GtkBackend::clean_up() {
  if (views_) views_->stop();
  save_places();
  if (tray_) tray_->clean_up();
}

// ---- windows ----------------------------------------------------------------

GtkBackend::Window* GtkBackend::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::string GtkBackend::label_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_)
    if (window->view == view) return label;
  return {};
}

std::vector<std::string> GtkBackend::labels() const {
  std::vector<std::string> out;
  for (const auto& entry : windows_) out.push_back(entry.first);
  return out;
}

GtkWindow* GtkBackend::toplevel(const Window& window) { return GTK_WINDOW(window.window); }

void GtkBackend::show_window(std::string_view label) {
  if (Window* w = find(label)) gtk_widget_show(w->window);
}

void GtkBackend::focus_window(std::string_view label) {
  Window* w = find(label);
  if (!w) return;
  if (w->capture) capture_presented(*w->capture);
  gtk_window_present_with_time(GTK_WINDOW(w->window), GDK_CURRENT_TIME);
}

void GtkBackend::present_for_outside(std::string_view label, const OutsideActivation& activation) {
  Window* w = find(label);
  if (!w) return;
  if (w->capture) capture_presented(*w->capture);
  recovery_->presented_from_outside(GTK_WINDOW(w->window));
  gtk::present_for_outside(GTK_WINDOW(w->window), w->label, activation);
}

void GtkBackend::load_url(std::string_view label, const std::string& url) {
  if (find(label)) recovery_->controller().load(label, url);
}

std::optional<std::string> GtkBackend::committed_url(std::string_view label) {
  Window* w = find(label);
  if (!w) return std::nullopt;
  const gchar* uri = webkit_web_view_get_uri(w->view);
  if (!uri) return std::nullopt;
  return std::string(uri);
}

Result<> GtkBackend::open_window(const WindowSpec& spec, const std::string& url) {
  WebViewFactory::Made made = views_->for_window(spec.label);
  Window& record = add_window(spec.label, made.view.get());
  if (made.spare) g_debug("window %s: took the spare view", spec.label.c_str());
  // The page starts loading first (the window holds the view from here);
  // the window is dressed and shown meanwhile.
  recovery_->attach(GTK_WINDOW(record.window), record.view, spec.label, url);
  dress_window(record, spec);
  attach_transfers(record);
  if (record.capture) capture_presented(*record.capture);
  if (spec.outside) {
    // Mapped with the activation alone: no request for the focus of our own.
    recovery_->presented_from_outside(GTK_WINDOW(record.window));
    prepare_outside_window(GTK_WINDOW(record.window), record.label, *spec.outside);
    gtk_widget_show_all(record.window);
    return {};
  }
  gtk_widget_show_all(record.window);
  gtk_window_present(GTK_WINDOW(record.window));
  return {};
}

void GtkBackend::dress_window(Window& record, const WindowSpec& spec) {
  GtkWindow* window = GTK_WINDOW(record.window);
  gtk_window_set_title(window, spec.title.c_str());
  if (spec.title.empty())
    g_signal_connect(record.view, "notify::title", G_CALLBACK(WindowCallbacks::on_page_title), &record);
  gtk_window_set_default_size(window, spec.inner_size.width, spec.inner_size.height);
  if (spec.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = spec.min_inner_size->width;
    hints.min_height = spec.min_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  restore_place(record, spec);
}

void GtkBackend::attach_transfers(Window& window) {
  // Below the page, in the column that page recovery puts the view in.
  if (GtkWidget* column = gtk_bin_get_child(GTK_BIN(window.window)); column && GTK_IS_BOX(column))
    downloads_->attach(window.label, GTK_BOX(column), window.view);
  page_notifications_->attach(window.view);
}

GtkBackend::Window& GtkBackend::add_window(const std::string& label, WebKitWebView* view) {
  auto record = std::make_unique<Window>();
  record->label = label;
  record->app = this;
  record->view = view;
  g_signal_connect(view, "create", G_CALLBACK(WindowCallbacks::on_create), record.get());
  g_signal_connect(view, "user-message-received", G_CALLBACK(WindowCallbacks::on_user_message), record.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(WindowCallbacks::on_load_changed), record.get());
  g_signal_connect(view, "notify::title", G_CALLBACK(WindowCallbacks::on_title), record.get());
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(WindowCallbacks::on_responsive),
                   record.get());
  g_signal_connect(view, "authenticate", G_CALLBACK(WindowCallbacks::on_authenticate), record.get());
  record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(record->window, "destroy", G_CALLBACK(WindowCallbacks::on_destroy), record.get());
  Window& added = *windows_.emplace(label, std::move(record)).first->second;
  add_page_features(added);
  attach_printing(added);
  added.capture = watch_keyboard_capture(added.window, view, label, *this);
  return added;
}

void GtkBackend::close_window(std::string_view label) {
  if (Window* w = find(label)) gtk_widget_destroy(w->window);
}

void GtkBackend::window_destroyed(Window& window) {
  auto it = windows_.find(window.label);
  if (it == windows_.end()) return;
  // The web view outlives the record for a moment while GTK takes the
  // window apart: nothing of it may reach the record after this.
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_signal_handlers_disconnect_by_data(window.window, &window);
  keep_place(window);
  for (const std::string& line : refusals_.closed(window.label)) log_problem(line);
  if (Window* opener = window.opener.empty() ? nullptr : find(window.opener))
    opener->replacement.popup_closed(window.label);
  // A later window of the same label is no opener of its pop-ups.
  for (auto& entry : windows_)
    if (entry.second->opener == window.label) entry.second->opener.clear();
  // The record goes first; the core gets its own copy of the label.
  const std::string label = window.label;
  windows_.erase(it);
  views_->window_gone(label);
  g_debug("window %s: closed", label.c_str());
  events_->window_closed(label);
}

// ---- the script bridge --------------------------------------------------------

namespace {

// What the web-process module says of a document: the run's key, its id,
// address and security origin. The strings belong to `message`.
struct DocumentMessage {
  const gchar* key = nullptr;
  guint64 document = 0;
  const gchar* url = nullptr;
  const gchar* origin = nullptr;
};

std::optional<DocumentMessage> read_document_message(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::DOCUMENT_TYPE))) return std::nullopt;
  DocumentMessage named;
  g_variant_get(params, "(&st&s&s)", &named.key, &named.document, &named.url, &named.origin);
  return named;
}

}  // namespace

void GtkBackend::on_user_message(Window& window, WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (std::strcmp(name, wire::DOCUMENT_MESSAGE) == 0) {
    const auto named = read_document_message(message);
    if (!named) return;
    events_->document_started(window.label, named->key, named->document, named->url, named->origin);
    judge_capture(window);
    // Only once the core took the document as the window's.
    if (const Document* current = events_->document(window.label); current && current->id == named->document)
      page_notifications_->document_started(window.label);
    return;
  }
  if (std::strcmp(name, wire::CLIPBOARD_MESSAGE) == 0) {
    clipboard_request(window, message);
    return;
  }
  if (std::strcmp(name, wire::FOREIGN_FRAME_MESSAGE) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::FOREIGN_FRAME_TYPE))) return;
    guint64 document = 0;
    g_variant_get(params, "(t)", &document);
    window.replacement.foreign_frame(document);
    g_debug("window %s: a frame of another origin in the top document", window.label.c_str());
    return;
  }
  if (std::strcmp(name, wire::CLIPBOARD_ASKED_MESSAGE) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::CLIPBOARD_ASKED_TYPE))) return;
    guint64 document = 0;
    g_variant_get(params, "(t)", &document);
    window.clipboard_asked = document;
    return;
  }
  if (std::strcmp(name, wire::INVOKE_MESSAGE) != 0) return;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::INVOKE_TYPE))) return;
  const gchar* key = nullptr;
  guint64 document = 0;
  const gchar* url = nullptr;
  const gchar* command = nullptr;
  const gchar* args = nullptr;
  gboolean bytes = FALSE;
  g_variant_get(params, "(&st&s&s&sb)", &key, &document, &url, &command, &args, &bytes);
  GObjectPtr<WebKitUserMessage> held = GObjectPtr<WebKitUserMessage>::retain(message);
  // The name comes as the page's string in JSON, every character kept.
  std::string command_name = command_name_from_json(command);
  std::string logged = command_name;
  events_->call_arrived(window.label, key, document, url, std::move(command_name), args, bytes != FALSE,
                        [held, label = window.label, logged = std::move(logged)](std::string text) {
                          // By length: an error text may hold NUL characters.
                          GVariant* reply =
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
                          webkit_user_message_send_reply(held.get(),
                                                         webkit_user_message_new(wire::REPLY_MESSAGE, reply));
                          g_debug("window %s: replied to %s", label.c_str(), logged.c_str());
                        });
}

void GtkBackend::top_frame_committed(Window& window) {
  window.replacement.committed();
  if (const gchar* shown = webkit_web_view_get_uri(window.view)) popup_shows(window, shown);
  const std::uint64_t ticket = events_->document_committed(window.label);
  judge_capture(window);
  if (ticket == 0) return;
  struct Asked {
    GtkBackend* self;
    std::string label;
    std::uint64_t ticket;
  };
  webkit_web_view_send_message_to_page(
      window.view, webkit_user_message_new(wire::WHICH_DOCUMENT_MESSAGE, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GErrorPtr error;
        GObjectPtr<WebKitUserMessage> reply = GObjectPtr<WebKitUserMessage>::adopt(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
        // No answer (the page's process ended, the window closed): the
        // window keeps no capability until its next document.
        if (reply) asked->self->document_named(asked->label, asked->ticket, reply.get());
      },
      new Asked{this, window.label, ticket});
}

void GtkBackend::document_named(const std::string& label, std::uint64_t ticket, WebKitUserMessage* reply) {
  if (std::strcmp(webkit_user_message_get_name(reply), wire::DOCUMENT_MESSAGE) != 0) return;
  const auto named = read_document_message(reply);
  if (!named) return;
  const Document* before = events_->document(label);
  const bool known = before && before->id == named->document;
  events_->document_identified(label, named->key, ticket, named->document, named->url, named->origin);
  if (Window* window = find(label)) judge_capture(*window);
  if (known) return;
  if (const Document* current = events_->document(label); current && current->id == named->document)
    page_notifications_->document_started(label);
}

const Document* GtkBackend::document(const Window& window) const { return events_->document(window.label); }

void GtkBackend::deliver_event(std::string_view label, DocumentId document, const std::string& json) {
  Window* window = find(label);
  if (!window) return;
  webkit_web_view_send_message_to_page(
      window->view, webkit_user_message_new(wire::EVENT_MESSAGE, g_variant_new(wire::EVENT_TYPE, document, json.c_str())),
      nullptr, nullptr, nullptr);
}

// ---- the asset scheme -----------------------------------------------------------

void GtkBackend::serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto answer = answer_asset(self->config_.assets, path ? path : "");
  if (!answer) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, answer.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = answer->bytes.size();
  auto* heap = new std::vector<std::uint8_t>(std::move(answer->bytes));
  GBytesPtr gbytes(g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap));
  GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  if (answer->status != 200) webkit_uri_scheme_response_set_status(response.get(), answer->status, answer->reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), answer->mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- folders, tray --------------------------------------------------

std::optional<std::string> GtkBackend::user_folder(UserFolder folder) {
  GUserDirectory special = G_USER_DIRECTORY_DESKTOP;
  switch (folder) {
    case UserFolder::Home: return std::string(g_get_home_dir());
    case UserFolder::Config: return std::string(g_get_user_config_dir());
    case UserFolder::Data: return std::string(g_get_user_data_dir());
    case UserFolder::Cache: return std::string(g_get_user_cache_dir());
    case UserFolder::Runtime: return std::string(g_get_user_runtime_dir());
    case UserFolder::Temp: return std::string(g_get_tmp_dir());
    case UserFolder::Desktop: special = G_USER_DIRECTORY_DESKTOP; break;
    case UserFolder::Document: special = G_USER_DIRECTORY_DOCUMENTS; break;
    case UserFolder::Download: special = G_USER_DIRECTORY_DOWNLOAD; break;
    case UserFolder::Audio: special = G_USER_DIRECTORY_MUSIC; break;
    case UserFolder::Picture: special = G_USER_DIRECTORY_PICTURES; break;
    case UserFolder::Public: special = G_USER_DIRECTORY_PUBLIC_SHARE; break;
    case UserFolder::Template: special = G_USER_DIRECTORY_TEMPLATES; break;
    case UserFolder::Video: special = G_USER_DIRECTORY_VIDEOS; break;
  }
  const gchar* dir = g_get_user_special_dir(special);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

// The core asks for the configured tray only, which prepare() made.
Result<> GtkBackend::set_tray_tooltip(std::string_view, std::string_view text) { return tray_->set_tooltip(text); }

Result<> GtkBackend::set_tray_menu(std::string_view, const Menu& menu) { return tray_->set_menu(menu); }

bool GtkBackend::tray_hosted() { return tray_ && tray_->hosted(); }

void GtkBackend::dispatch_menu_event(std::string_view id) {
  if (events_) events_->menu_activated(id);
  g_debug("menu item %.*s: handled", static_cast<int>(id.size()), id.data());
}

void GtkBackend::dispatch_link(std::string link, std::string activation_token) {
  g_debug("a link arrived from outside (%s)", activation_token.empty() ? "no activation" : "with its activation");
  if (events_) events_->link_arrived(std::move(link), OutsideActivation{std::move(activation_token)});
}

void GtkBackend::notify(const std::string& title, const std::string& body) {
  notifier_->show(Notifier::Notice{title, body, {}}, nullptr);
}

}  // namespace shell::gtk
