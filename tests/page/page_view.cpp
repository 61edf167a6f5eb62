/*
 * Drives a real WebKitGTK view inside a GTK window, so a test can load a page, act on it and read
 * back what it did. Brotli-compressed assets are expanded on first use and served through a custom
 * URI scheme, while scripts injected ahead of the page record its errors and can stand in for its
 * bridge. WebKit answers asynchronously, so a query starts a call and then runs the main context
 * until a callback sets a flag on the caller's stack. Once the first load has finished,
 * navigations are refused and logged instead of followed.
 */
#include "page_view.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include <brotli/decode.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include "embedded/page_assets.hpp"
#include "qxglib/handles.hpp"

// Pairs C types with their release functions, which lets GUniquePtr own them below and free them
// on early returns too.
QXGLIB_DELETER(BrotliDecoderState, BrotliDecoderDestroyInstance);
QXGLIB_DELETER(cairo_surface_t, cairo_surface_destroy);
QXGLIB_DELETER(cairo_t, cairo_destroy);
QXGLIB_DELETER(WebKitUserScript, webkit_user_script_unref);
QXGLIB_DELETER(GdkEvent, gdk_event_free);

namespace page_test {
namespace {

using qxglib::GCharPtr;
using qxglib::GErrorOut;
using qxglib::GErrorPtr;
using qxglib::GObjectPtr;
using qxglib::GUniquePtr;

// Compared as a whole string with the URI the policy handler logs, so it must be in normalized
// form, including the trailing slash. The handler refuses it, so nothing is fetched.
constexpr std::string_view BARRIER_URI = "https://barrier.invalid/";

// Runs the default main context until `done` holds. A test that never gets
// there hangs until ctest's timeout ends it.
template <class Done>
void run_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Returns the expanded asset for a path, or an empty string for an unknown one. The statics are
// initialized on the first call whatever the path, so that call expands all three assets. A failed
// expansion is reported once and then leaves an empty string, which serve_page treats like an
// unknown path.
const std::string& served(std::string_view path) {
  static const std::string index = [] {
    auto expanded = expanded_page();
    if (!expanded) ADD_FAILURE() << "the embedded page does not expand: " << expanded.error();
    return expanded.value_or(std::string{});
  }();
  static const std::string problem = [] {
    auto expanded = expand(embedded::problem_html_br());
    if (!expanded) ADD_FAILURE() << "the embedded failure page does not expand: " << expanded.error();
    return expanded.value_or(std::string{});
  }();
  static const std::string style = [] {
    auto expanded = expand(embedded::app_css_br());
    if (!expanded) ADD_FAILURE() << "the embedded style does not expand: " << expanded.error();
    return expanded.value_or(std::string{});
  }();
  static const std::string none;
  if (path == "/index.html") return index;
  if (path == "/problem.html") return problem;
  if (path == "/app.css") return style;
  return none;
}

// Answers one request in full before returning, either with a stream over the cached text or with
// a not-found error.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string& page = served(webkit_uri_scheme_request_get_path(request));
  if (page.empty()) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The page lives for the whole process, so the stream may borrow it.
  auto stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr));
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page.size()),
                                   path.ends_with(".css") ? "text/css" : "text/html");
}

// The static initializer makes the registration run once per process, however many views are
// built. It has to happen before a view loads an address of this scheme, so both the anchor and
// the constructor call it first.
void register_scheme_once() {
  static const bool registered = [] {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "qxtest", serve_page, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "qxtest");
    webkit_security_manager_register_uri_scheme_as_local(security, "qxtest");
    return true;
  }();
  (void)registered;
}

// A view that is never shown and lives for the whole process: every page is
// created related to it, so all of them share its web process instead of each
// starting one of its own.
WebKitWebView* process_anchor() {
  static WebKitWebView* const anchor = [] {
    register_scheme_once();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view);
    return view;
  }();
  return anchor;
}

// Records what the page raises, so a test can tell a swallowed failure from
// one that escaped.
constexpr std::string_view ERROR_RECORDER = R"js((() => {
  const errors = [];
  Object.defineProperty(window, "__pageErrors", { value: errors });
  addEventListener("error", (e) => errors.push(String(e.message)));
  addEventListener("unhandledrejection", (e) => errors.push("unhandled rejection: " + String(e.reason)));
})();)js";

// The stand-in for the shell's global object; @REPLIES@ and @HAS_CORE@ are
// filled in per page.
constexpr std::string_view STUB_BRIDGE = R"js((() => {
  const replies = @REPLIES@;
  const calls = [];
  const held = [];
  Object.defineProperty(window, "__stubCalls", { value: calls });
  Object.defineProperty(window, "__stubRelease", {
    value: (reply) => { for (const settle of held.splice(0)) settle(reply); },
  });
  // An arrow function: the page may call invoke detached from its object.
  const invoke = (name, ...rest) => {
    calls.push(rest.length ? { name, args: JSON.parse(JSON.stringify(rest[0] ?? null)) } : { name });
    const reply = replies[name];
    if (reply === undefined) return Promise.reject(`Command ${name} not found`);
    if ("throw" in reply) throw new Error(reply.throw);
    if ("reject" in reply) return Promise.reject(reply.reject);
    if ("hold" in reply) {
      return new Promise((resolve, reject) =>
        held.push((r) => ("reject" in r ? reject(r.reject) : resolve(r.resolve))));
    }
    return Promise.resolve(reply.resolve);
  };
  window.__QXRD__ = @HAS_CORE@ ? { core: { invoke } } : {};
})();)js";

// A JavaScript string literal holding `text` (JSON strings are valid ones).
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again: "a" to "aa" turns "aba" into "aabaa" and stops. The pattern must not be empty,
// because an empty match is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Injection at document start puts the script ahead of the page's own scripts, so its globals and
// listeners are already there when they run. The manager keeps its own reference, and the local
// one is dropped on return.
void add_user_script(WebKitUserContentManager* manager, const std::string& source) {
  const GUniquePtr<WebKitUserScript> script(webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// Maps a missing value, undefined and anything without a JSON form to JSON null. Text that does
// not parse gives a discarded value rather than an exception.
nlohmann::json to_json(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return nullptr;
  GCharPtr text(jsc_value_to_json(value, 0));
  if (!text) return nullptr;
  return nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
}

// Result slot for one asynchronous call. It lives on the caller's stack, so the caller must not
// return before `done` is true, or the callback would write to a dead frame.
struct AsyncWait {
  bool done = false;
  GObjectPtr<JSCValue> value;
  GErrorPtr error;
};

}  // namespace

std::expected<std::string, std::string> expanded_page() { return expand(embedded::index_html_br()); }

// Decodes a complete Brotli stream held in memory. Output is gathered in pieces of up to 4096
// bytes, so 10000 bytes arrive as 4096, 4096 and 1808. Truncated, corrupt and overlong input comes
// back as an error text, and so does empty input, which counts as truncated.
std::expected<std::string, std::string> expand(std::span<const std::uint8_t> compressed) {
  GUniquePtr<BrotliDecoderState> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::unexpected("cannot create a Brotli decoder");
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  for (;;) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so the difference is the filled part of
    // the chunk. Appending before looking at the result keeps the last, partly filled piece.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All the input was handed over at the start, so a request for more can only mean that the
    // stream ends too early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated Brotli stream");
    return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
  if (available_in != 0) return std::unexpected("bytes after the end of the Brotli stream");
  return out;
}

// The doubled braces matter: nlohmann::json reads a brace list as an object only if every element
// is a pair starting with a string, so a single pair of braces around "resolve" would make an
// array. Commands not listed here are rejected by the stub as not found.
Bridge working_store(nlohmann::json stored) {
  return Bridge{.replies = {{"get_stored_server_url", {{"resolve", std::move(stored)}}},
                            {"set_stored_server_url", {{"resolve", nullptr}}},
                            {"clear_stored_server_url", {{"resolve", nullptr}}}}};
}

// Returns only when the load has finished and the page has settled, so a test can query it at
// once. The signal handlers hold `this`, so the object must stay at its address for as long as
// they are connected.
PageView::PageView(std::optional<Bridge> bridge, std::string address) : address_(std::move(address)) {
  register_scheme_once();
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_user_script(manager.get(), std::string(ERROR_RECORDER));
  // Without a bridge no stub is injected and the page finds no global object at all. With has_core
  // false the object exists but is empty, which is a different case for the page.
  if (bridge) {
    std::string stub = replace_all(std::string(STUB_BRIDGE), "@REPLIES@", bridge->replies.dump());
    add_user_script(manager.get(), replace_all(std::move(stub), "@HAS_CORE@", bridge->has_core ? "true" : "false"));
  }
  // The content manager and the related view are passed at construction. The new view carries a
  // floating reference, which the window takes over in gtk_container_add, so destroying the window
  // also releases the view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), "related-view",
                                       process_anchor(), nullptr));
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Connected before the load starts, since the policy handler has to let the first navigation
  // through and loaded_ is set only from load-changed.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  webkit_web_view_load_uri(view_, address_.c_str());
  // WebKit also reports a finished load after a failed one, so this wait ends in both cases;
  // on_load_failed is what makes the test fail.
  run_until([this] { return loaded_; });
  settle();
}

PageView::~PageView() {
  // Must come before the window is destroyed: the view is still alive here, and no signal raised
  // during teardown can then reach this object.
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Response decisions are not navigation decisions, so they have to leave before the cast below.
  // FALSE hands them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Lets through only the initial load of the exact address. Once loaded_ is set, even a reload of
  // the same address is refused and logged.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !page->loaded_ && uri == page->address_) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) uri = "new window: " + uri;
  page->navigations_.push_back(std::move(uri));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PageView*>(self)->loaded_ = true;
}

gboolean PageView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // A navigation the policy refused reports a cancelled load of its own; only
  // a failure of the connect page itself is a fault.
  if (!page->loaded_) ADD_FAILURE() << "loading " << uri << " failed: " << error->message;
  return FALSE;
}

// Runs a script and returns its value as JSON; a script that throws gives the error message
// instead. The length is passed explicitly because a string_view need not end in a null byte.
// Scripts run only for their effect end in "; null" so that they yield a plain value.
JsResult PageView::eval(std::string_view script) {
  AsyncWait wait;
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<AsyncWait*>(data);
        w->value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(w->error)));
        w->done = true;
      },
      &wait);
  run_until([&] { return wait.done; });
  if (wait.error) return std::unexpected(std::string(wait.error->message));
  return to_json(wait.value.get());
}

// Waits for the page's pending work by running an async function body, since WebKit awaits the
// promise of such a call but not one yielded by a plain evaluation. Replies that the stub holds
// back stay pending; release_held settles those.
void PageView::settle() {
  // The stub's replies are settled promises, so everything the page chains on
  // them runs as microtasks before the first timer fires; the second turn
  // covers work that the page itself deferred by one task.
  constexpr std::string_view body =
      "await new Promise((r) => setTimeout(r, 0));"
      "await new Promise((r) => setTimeout(r, 0));"
      "return null;";
  AsyncWait wait;
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<AsyncWait*>(data);
        w->value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, GErrorOut(w->error)));
        w->done = true;
      },
      &wait);
  run_until([&] { return wait.done; });
  if (wait.error) ADD_FAILURE() << "settling the page failed: " << wait.error->message;
}

// Returns every navigation logged since construction, not just those since the last call. Settling
// first gives the page time to make its own requests before the barrier is sent.
std::vector<std::string> PageView::navigations() {
  settle();
  // Requests reach the policy handler in the order the page makes them, so
  // once the barrier has arrived every earlier one has too.
  const auto barrier = eval("location.href = " + js_string(BARRIER_URI) + "; null");
  if (!barrier) ADD_FAILURE() << "barrier navigation failed: " << barrier.error();
  run_until([this] { return std::ranges::find(navigations_, BARRIER_URI) != navigations_.end(); });
  // Removing the barrier keeps it out of the result and makes the next call wait for its own
  // barrier instead of finding this one.
  std::erase(navigations_, BARRIER_URI);
  return navigations_;
}

// The fallback covers a page built without a bridge, where no call list exists. page_errors needs
// none, because the recorder is injected into every view.
nlohmann::json PageView::bridge_calls() {
  auto calls = eval("window.__stubCalls ?? []");
  if (!calls) ADD_FAILURE() << calls.error();
  return calls.value_or(nlohmann::json::array());
}

nlohmann::json PageView::page_errors() {
  auto errors = eval("window.__pageErrors");
  if (!errors) ADD_FAILURE() << errors.error();
  return errors.value_or(nlohmann::json::array());
}

// Settles all held calls with the same reply: an object with a "reject" key rejects them,
// otherwise its "resolve" value is used. The stub empties its list first, so calls made in
// response are held anew. Without a bridge the script throws and the test fails.
void PageView::release_held(const nlohmann::json& reply) {
  auto released = eval("window.__stubRelease(" + reply.dump() + "); null");
  if (!released) ADD_FAILURE() << released.error();
}

// Assigning the value from script fires no input or change event, so page listeners for those do
// not run.
void PageView::set_input(std::string_view value) {
  auto set = eval("document.getElementById('server').value = " + js_string(value) + "; null");
  if (!set) ADD_FAILURE() << set.error();
}

// An unknown id makes the script throw on null, which is reported as a test failure.
void PageView::click(std::string_view button_id) {
  auto clicked = eval("document.getElementById(" + js_string(button_id) + ").click(); null");
  if (!clicked) ADD_FAILURE() << clicked.error();
}

// Problems are returned as marked text instead of being raised, so they show up in the caller's
// comparison: a script yielding null gives "<not a text: null>".
std::string PageView::text(std::string_view script) {
  const JsResult value = eval(script);
  if (!value) return "<script failed: " + value.error() + ">";
  if (!value->is_string()) return "<not a text: " + value->dump() + ">";
  return value->get<std::string>();
}

std::string PageView::input_value() { return text("document.getElementById('server').value"); }

std::string PageView::message() { return text("document.getElementById('connect-err').textContent"); }

std::string PageView::focused_id() { return text("document.activeElement ? document.activeElement.id : ''"); }

// Sends a press and a release straight into GTK's dispatch, which passes them through the window
// to its focused widget; the constructor gave the view that focus. A key value missing from the
// keymap is still sent, with hardware code 0.
void PageView::press_key(guint keyval) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkDisplay* display = gdk_window_get_display(target);
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  guint16 keycode = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys) &&
      n_keys > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    const GUniquePtr<GdkEvent> event(gdk_event_new(type));
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    // GTK expects events to carry a device and warns about synthesized ones that have none.
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event.get());
  }
  settle();
}

// Saves the visible part of the page as a PNG and returns one 0xRRGGBB value per probe, in probe
// order. The file is written before the probes are checked, so it exists even when a probe out of
// range turns the result into an error.
std::expected<std::vector<std::uint32_t>, std::string> PageView::snapshot(const std::string& path,
                                                                          const std::vector<Point>& probes) {
  struct SnapshotWait {
    bool done = false;
    GUniquePtr<cairo_surface_t> surface;
    GErrorPtr error;
  } wait;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<SnapshotWait*>(data);
        w->surface.reset(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, GErrorOut(w->error)));
        w->done = true;
      },
      &wait);
  run_until([&] { return wait.done; });
  if (wait.error) return std::unexpected(std::string(wait.error->message));

  // Copy into an image surface of known layout to read pixels back.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  {
    // The surface need not be an image surface with a size to ask for, so the clip of a fresh
    // context supplies its bounds.
    GUniquePtr<cairo_t> probe(cairo_create(wait.surface.get()));
    cairo_clip_extents(probe.get(), &x1, &y1, &x2, &y2);
  }
  const int width = static_cast<int>(x2 - x1);
  const int height = static_cast<int>(y2 - y1);
  GUniquePtr<cairo_surface_t> image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  {
    GUniquePtr<cairo_t> cr(cairo_create(image.get()));
    // Shifts the source so that its top left corner lands on 0,0 of the image, which makes probe
    // coordinates relative to the snapshot.
    cairo_set_source_surface(cr.get(), wait.surface.get(), -x1, -y1);
    cairo_paint(cr.get());
  }
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(image.get());
  if (cairo_surface_write_to_png(image.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("cannot write " + path);
  }
  const unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  std::vector<std::uint32_t> pixels;
  for (const Point& p : probes) {
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) {
      return std::unexpected("probe " + std::to_string(p.x) + "," + std::to_string(p.y) + " lies outside the " +
                             std::to_string(width) + "x" + std::to_string(height) + " snapshot");
    }
    std::uint32_t pixel = 0;
    // Rows are stride bytes apart and each pixel takes 4 bytes: with a stride of 4400, probe 10,2
    // reads at 2 * 4400 + 40 = 8840. RGB24 stores a pixel as a native-endian 32-bit word whose top
    // byte is unused, hence the copy into an integer and the mask below.
    std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(p.y) * stride + static_cast<std::ptrdiff_t>(p.x) * 4, 4);
    pixels.push_back(pixel & 0xffffffu);
  }
  return pixels;
}

}  // namespace page_test
