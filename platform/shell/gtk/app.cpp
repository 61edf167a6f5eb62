/*
 * Runs the application on GTK: prepare() sets up the web context, signals and tray, run() enters
 * the main loop, and ready() makes the first windows from inside it. Each window is a record in
 * windows_, whose address its signal handlers carry and which goes when GTK destroys the window.
 * Page calls arrive as user messages, pass the key check into host_, come back through route() and
 * are answered on the main thread. Local pages are served from embedded compressed assets. The
 * ways out meet in exit(), which closes the windows and stops the loop, so that run() can end the
 * process.
 */
#include "gtk_app.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins.hpp"
#include "shell_backend/bridge_script.hpp"
#include "shell_backend/builtin_groups.hpp"
#include "main_thread.hpp"
#include "page_recovery.hpp"
#include "rendering_probe.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/panic.hpp"
#include "shell/permissions.hpp"
#include "tray.hpp"
#include "web_extension/wire.hpp"

namespace shell::gtk {

// Lives on the heap, owned by windows_. The view's and window's signal handlers hold its raw
// address, so it must not be moved or copied to another place while the widgets exist.
struct GtkShellApp::Window {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;  // owned by the window
  GtkShellApp* app = nullptr;
};

struct WindowCallbacks {
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* window = static_cast<GtkShellApp::Window*>(data);
    window->app->on_user_message(*window, message);
    // Claims the message even when it is then ignored. A reply may still follow later, since
    // on_user_message() keeps its own reference to the message.
    return TRUE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<GtkShellApp::Window*>(data);
    window->app->window_destroyed(window->label);
  }
  // Pop-ups are off: a page cannot make the shell open a window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
};

namespace {

// The folder that holds the bridge's web-process module: installed, it is
// found through its path relative to the executable's folder; in the build
// tree it sits beside the executable.
Result<std::string> web_extension_folder() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return fail("cannot find the application's own executable");
  GCharPtr folder(g_path_get_dirname(exe.get()));
  // The installed place is tried first, so it wins when both folders hold the module. A folder
  // without the module file does not count.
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

// host_ gets its two ways back into the application here: one to run work on the main thread, one
// that hands each call to route(). Both are used for as long as host_ lives, and the second
// captures `this`, so the object must stay where it is.
GtkShellApp::GtkShellApp(AssemblyParts parts, Context context)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      host_(*this, parts_.invoke_key, parts_.judge, [](std::function<void()> fn) { post_to_main(std::move(fn)); },
            [this](Invocation call) { route(std::move(call)); }) {}

// An application that went through run() does not get here, as finish_exit() ends the process;
// that is why the tray is cleaned up there as well.
GtkShellApp::~GtkShellApp() {
  windows_.clear();
  if (tray_) tray_->clean_up();
}

// Must succeed before run(). The module folder, its start data and the sandbox switch have to be
// set before the context starts its first web process; one already running would not take them up.
// The first failure stops the preparation and is returned.
Result<> GtkShellApp::prepare() {
  mark_main_thread();

  web_context_ = webkit_web_context_get_default();
  // Without hardware rendering, compositing would run on software GL: the
  // views draw without it. A directory listing and an ioctl, well under a
  // millisecond, so it is simply done here, before the first window.
  acceleration_ = probe_rendering().acceleration;
  // The bridge lives in a module of the web processes: it binds each call to
  // the document that made it, and page script never holds a secret.
  auto modules = web_extension_folder();
  if (!modules) return fail(modules.error());
  webkit_web_context_set_web_extensions_directory(web_context_, modules->c_str());
  const std::string script = bridge_script(parts_.plugins, builtin_script());
  // The web processes get the invoke key here and send it back with their messages, where
  // on_user_message() compares it. The variant is floating, and the context takes it over.
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_, g_variant_new(wire::INIT_TYPE, parts_.invoke_key.c_str(), script.c_str()));
  // The web processes run in bubblewrap's sandbox.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // serve_asset() is static and receives `this` as its data, so the application must outlive the
  // context's requests.
  webkit_web_context_register_uri_scheme(web_context_, std::string(APP_SCHEME).c_str(), &GtkShellApp::serve_asset,
                                         this, nullptr);
  // Secure and local: no remote page can fetch, frame or navigate to the
  // application's pages and so become a local page.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(APP_SCHEME).c_str());
  // Has to exist before any window is made: create_window_on_main() leaves the loading of the page
  // to it.
  recovery_ = std::make_unique<PageRecovery>(web_context_, parts_.certificates,
                                             [this](std::function<void()> task) { spawn(std::move(task)); });
  std::vector<std::string> first_windows;
  // The same choice as in ready(), so the labels announced here are those of the windows made
  // there.
  for (const WindowEntry& entry : context_.config.windows) {
    if (entry.create_at_start) first_windows.push_back(entry.label);
  }
  recovery_->start(parts_.start_address, std::move(first_windows));

  // Signed-in sessions of the server survive a restart.
  if (WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_)) {
    if (WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data)) {
      const std::string folder = std::string(g_get_user_data_dir()) + "/" + context_.config.identity.identifier;
      // Mode 0700 keeps the folder, and with it the session cookies, to the user alone.
      g_mkdir_with_parents(folder.c_str(), 0700);
      webkit_cookie_manager_set_persistent_storage(cookies, (folder + "/cookies.sqlite").c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
  }

  const auto& icon = context_.config.window_icon.png;
  if (!icon.empty()) {
    GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GErrorPtr error;
    // Closing is part of the decoding: data that ends too early can pass the write and is only
    // reported by the close. The pixbuf is asked for after both have succeeded.
    if (gdk_pixbuf_loader_write(loader.get(), icon.data(), icon.size(), GErrorOut(error)) &&
        gdk_pixbuf_loader_close(loader.get(), GErrorOut(error))) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    } else {
      // A loader has to be closed before its last reference goes, also after a failure. No error
      // is collected here, so the first one stays for the message.
      gdk_pixbuf_loader_close(loader.get(), nullptr);
      return fail("cannot decode the window icon: " + error_text(error));
    }
  }

  // Logging out or a terminal's Ctrl-C ends the application the orderly way,
  // so the tray's image file is removed and every window closed.
  struct SignalExit {
    GtkShellApp* app;
    int signum;
  };
  // GLib runs these callbacks from the main loop, not inside the signal handler, so they may
  // allocate and call exit() freely.
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signum,
        [](gpointer data) -> gboolean {
          const auto* request = static_cast<SignalExit*>(data);
          // The shell convention for an end by signal: SIGINT is 2 and gives 130, SIGTERM is 15
          // and gives 143.
          request->app->exit(128 + request->signum);
          // The source stays, and with it the request it owns. A second Ctrl-C comes here again
          // and is ignored by exit() instead of killing the process in the middle of closing.
          return G_SOURCE_CONTINUE;
        },
        new SignalExit{this, signum}, [](gpointer data) { delete static_cast<SignalExit*>(data); });
  }

  if (context_.config.tray) {
    // The tray calls dispatch_menu_event(), which looks up the handler at each event, so the tray
    // can be made before setup registers one.
    auto tray = Tray::create(*context_.config.tray, [this](std::string_view id) { dispatch_menu_event(id); });
    if (!tray) return fail(tray.error());
    tray_ = std::move(*tray);
  }
  return {};
}

void GtkShellApp::run() {
  // Queued before the loop starts, so ready() runs inside gtk_main(). An exit requested during
  // setup then finds a loop to quit.
  g_idle_add_full(
      G_PRIORITY_HIGH, [](gpointer self) -> gboolean {
        static_cast<GtkShellApp*>(self)->ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  // Does not return, so neither does run().
  finish_exit(exit_status_);
}

// The order matters: the setup hook can rely on the configured windows, and other processes are
// let in only after the hook had its chance to register handlers.
void GtkShellApp::ready() {
  for (const WindowEntry& entry : context_.config.windows) {
    if (!entry.create_at_start) continue;
    WindowSpec spec{entry.label, entry.page, entry.title, entry.inner_size, entry.min_inner_size, entry.resizable,
                    entry.centered};
    if (auto created = create_window_on_main(std::move(spec)); !created)
      panic("Failed to setup app: " + created.error());
  }
  if (parts_.setup) {
    if (auto done = parts_.setup(*this); !done)
      panic("Failed to setup app: error encountered during setup hook: " + done.error());
  }
  // Launches and desktop actions from other processes, now that the menu
  // handler is in place.
  if (parts_.instance) static_cast<Instance&>(*parts_.instance).attach(*this);
}

// ---- windows ----------------------------------------------------------------

GtkShellApp::Window* GtkShellApp::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkShellApp::toplevel(const Window& window) { return GTK_WINDOW(window.window); }
WebKitWebView* GtkShellApp::web_view(const Window& window) { return window.view; }

// Gives copies of the labels, so a caller can close windows while walking the result. It reads
// windows_ directly, without the hop to the main thread that has_window() makes.
std::vector<std::string> GtkShellApp::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

bool GtkShellApp::has_window(std::string_view label) {
  // The lambda borrows `label` by reference; this holds because run_on_main() has to finish it
  // before it can return the result.
  return run_on_main([&] { return find(label) != nullptr; });
}

Result<> GtkShellApp::focus_window(std::string_view label) {
  return run_on_main([&]() -> Result<> {
    Window* w = find(label);
    if (!w) return fail("window `" + std::string(label) + "` not found");
    // A hidden window stays hidden: focusing is not showing.
    if (!gtk_widget_get_visible(w->window)) return fail("window `" + std::string(label) + "` is hidden");
    gtk_window_present_with_time(GTK_WINDOW(w->window), GDK_CURRENT_TIME);
    return {};
  });
}

Result<> GtkShellApp::show_window(std::string_view label) {
  return run_on_main([&]() -> Result<> {
    Window* w = find(label);
    if (!w) return fail("window `" + std::string(label) + "` not found");
    gtk_widget_show(w->window);
    return {};
  });
}

Result<> GtkShellApp::create_window(WindowSpec spec) {
  return run_on_main([&]() -> Result<> { return create_window_on_main(std::move(spec)); });
}

// Main thread only; create_window() is the way in from elsewhere. All refusals come before the
// first widget is made, so a failed call leaves nothing to undo.
Result<> GtkShellApp::create_window_on_main(WindowSpec spec) {
  if (exiting_) return fail("the application is exiting");
  if (!is_valid_label(spec.label))
    return fail("window label `" + spec.label +
                "` is invalid: labels hold 1 to 128 of the characters a-z, A-Z, 0-9, -, _, / and :");
  if (find(spec.label)) return fail("a window with label `" + spec.label + "` already exists");

  // Owned locally until it moves into windows_. Moving the unique_ptr leaves the record's address
  // unchanged, so the pointers given to the signals below stay good.
  auto record = std::make_unique<Window>();
  record->label = spec.label;
  record->app = this;

  GObjectPtr<WebKitSettings> settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  apply_rendering(settings.get(), acceleration_);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings.get(), nullptr));
  record->view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "create", G_CALLBACK(WindowCallbacks::on_create), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(WindowCallbacks::on_user_message), record.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.inner_size.width, spec.inner_size.height);
  // Without a minimum no hint is set and GTK's own minimum applies.
  if (spec.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = spec.min_inner_size->width;
    hints.min_height = spec.min_inner_size->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable ? TRUE : FALSE);
  if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Runs however the window ends, by the user's close button or by close_window(), so the
  // bookkeeping has one place.
  g_signal_connect(window, "destroy", G_CALLBACK(WindowCallbacks::on_destroy), record.get());

  std::string uri;
  if (const auto* page = std::get_if<AppPage>(&spec.content)) {
    // A path gets its leading slash when it has none: "settings" and "/settings" give the same
    // address.
    std::string path = page->path;
    if (!path.starts_with('/')) path.insert(0, "/");
    uri = std::string(APP_SCHEME) + "://" + std::string(APP_HOST) + path;
  } else {
    uri = std::get<ExternalUrl>(spec.content).href;
  }
  // The record is entered before recovery_ gets the window and before it is shown, so whatever
  // these set off finds the window by its label. Loading starts from recovery_, not here.
  windows_.emplace(spec.label, std::move(record));
  recovery_->attach(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), spec.label, std::move(uri));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return {};
}

void GtkShellApp::close_window(std::string_view label) {
  // Destroying the widget emits "destroy" at once, which leads to window_destroyed() and frees the
  // record: `w` must not be used afterwards. An unknown label is ignored.
  if (Window* w = find(label)) gtk_widget_destroy(w->window);
}

void GtkShellApp::window_destroyed(const std::string& label) {
  // `label` refers to a string inside the record, so host_ is told before the erase and nothing
  // may read it later. While exit() closes the windows, exiting_ keeps the last one from asking
  // for another exit with status 0.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // `label` belongs to the record that goes now.
  host_.window_closed(label);
  windows_.erase(it);
  // With no tray host to bring windows back, the last window closing ends
  // the application instead of leaving it running unseen.
  if (windows_.empty() && !exiting_ && !(tray_ && tray_->hosted())) exit(0);
}

// ---- the script bridge --------------------------------------------------------

void GtkShellApp::on_user_message(Window& window, WebKitUserMessage* message) {
  // Two messages are understood: a document has started, or a document calls a command. Both have
  // their type checked before unpacking, since g_variant_get() demands a matching format, and both
  // need the right key. Anything else is dropped silently.
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (std::strcmp(name, wire::DOCUMENT_MESSAGE) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::DOCUMENT_TYPE))) return;
    const gchar* key = nullptr;
    guint64 document = 0;
    const gchar* url = nullptr;
    // The "&s" strings are borrowed from `params` and must not be freed; they live no longer than
    // the message.
    g_variant_get(params, "(&st&s)", &key, &document, &url);
    if (host_.key_matches(key)) host_.document_started(window.label, document, url);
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
  // Dropped without a reply.
  if (!host_.key_matches(key)) return;

  // The command may finish long after this handler has returned. The responder's copy of the
  // reference keeps the message alive until the reply is sent.
  GObjectPtr<WebKitUserMessage> held = GObjectPtr<WebKitUserMessage>::retain(message);
  // On the main thread the reply goes out at once, ahead of anything the
  // command queued (window.close queues the window's end).
  Responder responder([held](Reply answer) {
    // The answer is encoded on the thread that gives it; only the finished text crosses to the
    // main thread, where WebKit has to be called.
    run_or_post_to_main([held, text = encode_bridge_reply(answer)] {
      // By length: an error text may hold NUL characters.
      GVariant* reply = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
      webkit_user_message_send_reply(held.get(), webkit_user_message_new(wire::REPLY_MESSAGE, reply));
    });
  });
  host_.call_arrived(window.label, document, url, command, args, bytes != FALSE, std::move(responder));
}

// The last step of a call that host_ let through. route_call() gets the manifest with the grants,
// the plug-ins and the application's handler; the lambda adds the built-in commands, which need
// this object to act on.
void GtkShellApp::route(Invocation call) {
  route_call(*this, context_.manifest, parts_.plugins, parts_.handler,
             [this](std::string_view group, std::string_view operation, Invocation& c) {
               return run_builtin(*this, group, operation, c);
             },
             std::move(call));
}

const Document* GtkShellApp::document(const Window& window) const { return host_.document(window.label); }

void GtkShellApp::deliver_event(const Window& window, DocumentId document, const std::string& json) {
  // Sent without a callback: nobody waits for an answer, and a failed delivery goes unnoticed. The
  // document's number travels along with the text.
  webkit_web_view_send_message_to_page(
      window.view, webkit_user_message_new(wire::EVENT_MESSAGE, g_variant_new(wire::EVENT_TYPE, document, json.c_str())),
      nullptr, nullptr, nullptr);
}

// ---- the asset scheme -----------------------------------------------------------

void GtkShellApp::serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShellApp*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // For an asset that exists but cannot be expanded: the load itself fails. A path that matches no
  // asset gets a proper 404 page instead.
  auto fail_request = [&](const std::string& why) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  auto hit = lookup_asset(self->context_.config.assets, path ? path : "");
  if (!hit) {
    static constexpr char NOT_FOUND[] = "Not found";
    // The stream borrows the text without a free function, which is fine for a static array. The
    // terminating NUL is left out: the array has 10 bytes, 9 are sent.
    GObjectPtr<GInputStream> stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(NOT_FOUND, sizeof NOT_FOUND - 1, nullptr));
    GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(sizeof NOT_FOUND - 1)));
    webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  // Assets are kept compressed and expanded anew, as a whole, for each request.
  auto bytes = brotli_expand(hit->asset->brotli);
  if (!bytes) return fail_request(bytes.error());
  // Read before the move on the next line empties the vector.
  const gsize size = bytes->size();
  // WebKit may read the stream after this function has returned, so the bytes move to the heap.
  // GBytes owns them and deletes the vector itself, passed as the last argument, not the data
  // pointer it exposes.
  auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytesPtr gbytes(g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap));
  GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  // The type follows the key of the asset found, which need not equal the path asked for.
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime_type_for(hit->key)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- tasks, tray, exit ----------------------------------------------------------

void GtkShellApp::spawn(std::function<void()> task) { pool_.spawn(std::move(task)); }

// Unlike spawn(), tasks posted under the same queue name run one after another; different names do
// not wait for each other.
void GtkShellApp::run_in_order(std::string_view queue, std::function<void()> task) {
  queues_.post(queue, std::move(task));
}

void GtkShellApp::rejudge_documents() {
  post_to_main([this] { host_.rejudge_documents(); });
}

Result<> GtkShellApp::set_tray_tooltip(std::string_view tray_id, std::string_view text) {
  // There is at most one tray, so another id is an error, as is any id when none was configured.
  if (!tray_ || tray_->id() != tray_id) return fail("tray `" + std::string(tray_id) + "` not found");
  return tray_->set_tooltip(text);
}

Result<> GtkShellApp::set_tray_menu(std::string_view tray_id, Menu menu) {
  if (!tray_ || tray_->id() != tray_id) return fail("tray `" + std::string(tray_id) + "` not found");
  return tray_->set_menu(menu);
}

// Replaces an earlier handler; there is only one.
void GtkShellApp::on_menu_event(MenuEventHandler handler) { menu_handler_ = std::move(handler); }

void GtkShellApp::dispatch_menu_event(std::string_view id) {
  // An event that comes before a handler is registered is dropped, not kept for later.
  if (menu_handler_) menu_handler_(*this, id);
}

// Does not end anything by itself: the work is posted to the main thread and the caller goes on.
// The first request to run decides the status; later ones change nothing.
void GtkShellApp::exit(int status) {
  post_to_main([this, status] {
    if (exiting_) return;
    // Set before the windows close: window_destroyed() then starts no second exit, and
    // create_window_on_main() refuses new windows.
    exiting_ = true;
    exit_status_ = status;
    // Walks the copy from labels(), because each close erases its entry from windows_.
    for (const std::string& label : labels()) close_window(label);
    // Makes gtk_main() return in run(), which passes the stored status to finish_exit().
    gtk_main_quit();
  });
}

void GtkShellApp::finish_exit(int status) {
  // _Exit() runs no destructors and need not flush the C streams, so the tray's clean-up and both
  // flushes are done by hand first.
  if (tray_) tray_->clean_up();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside a task; ending here skips static
  // destructors that could race with them.
  std::_Exit(status);
}

}  // namespace shell::gtk
