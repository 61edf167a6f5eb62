// The web-process side of the script bridge, loaded into every web process.
//
// Each new document of a top frame gets the bridge's global object from a
// native function bound to that one document: a call carries the document's
// id and the URL the document has when it calls, both read here in native
// code, so the application judges the document that actually made the call,
// not whatever the window shows when the message arrives. No key or token is
// ever visible to page script, and frames below the top get nothing.
//
// Everything here runs on the web process's main thread.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qxglib/handles.hpp"
#include "shell/refusal.hpp"
#include "shell_backend/bridge_limits.hpp"
#include "shell_backend/clipboard_scripts.hpp"
#include "shell_backend/dom_keys.hpp"
#include "shell_backend/page_scripts.hpp"
#include "wire.hpp"

namespace {

namespace wire = shell::gtk::wire;
using qxglib::GBytesPtr;
using qxglib::GCharPtr;
using qxglib::GErrorPtr;
using qxglib::GObjectPtr;

using ContextPtr = GObjectPtr<JSCContext>;
using ValuePtr = GObjectPtr<JSCValue>;

// Set once at initialisation; lives as long as the process.
struct Module {
  std::string key;
  std::string script;  // evaluates to a function (post) => void
  // A script world of the module's own, which page script cannot reach: it
  // keeps each top-frame document's id on that document's global object
  // there, and reads the document's security origin from it.
  WebKitScriptWorld* world = nullptr;
};
Module* module = nullptr;

// The property of the module's world's global object that holds the
// document's id (as hex text).
constexpr char DOCUMENT_ID[] = "qxDocument";

constexpr char PAGE_STATE[] = "qx-bridge-page";
constexpr char NO_REPLY[] = "the command ended without a reply";

struct Binding;

struct PageState {
  guint64 document = 0;            // the top frame's current document
  guint64 framed = 0;              // the last one told of a frame of another origin
  WebKitFrame* frame = nullptr;    // the top frame; weak
  // The binding installed for the top frame's last document (cleared when
  // it goes).
  Binding* binding = nullptr;
  ~PageState() { set_frame(nullptr); }
  void set_frame(WebKitFrame* top) {
    if (frame == top) return;
    if (frame != nullptr) g_object_remove_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&frame));
    frame = top;
    if (frame != nullptr) g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&frame));
  }
};

PageState* page_state(WebKitWebPage* page) {
  return static_cast<PageState*>(g_object_get_data(G_OBJECT(page), PAGE_STATE));
}

guint64 new_document_id() {
  guint64 id = 0;
  while (id == 0) id = (static_cast<guint64>(g_random_int()) << 32) | g_random_int();
  return id;
}

// Text for a GVariant string: always UTF-8.
std::string valid_text(const char* text) {
  if (text == nullptr) return {};
  const GCharPtr valid(g_utf8_make_valid(text, -1));
  return std::string(valid.get());
}

// The URL of the document the top frame holds: the committed one, never
// that of a load still pending.
std::string document_url(const PageState& state) {
  return valid_text(state.frame != nullptr ? webkit_frame_get_uri(state.frame) : nullptr);
}

// The page's top frame. Deprecated where frames of one page may live in
// several processes (site isolation), which these web processes do not do:
// the top frame is always here.
WebKitFrame* top_frame(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The frame's document as the module's world sees it. Reading and writing
// properties there runs no script, so it works in documents that may run
// none.
class DocumentView {
 public:
  explicit DocumentView(WebKitFrame* frame)
      : context_(ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, module->world))),
        global_(ValuePtr::adopt(jsc_context_get_global_object(context_.get()))) {}

  // The id given to the document earlier, or 0.
  [[nodiscard]] guint64 id() const {
    const ValuePtr value = ValuePtr::adopt(jsc_value_object_get_property(global_.get(), DOCUMENT_ID));
    guint64 id = 0;
    if (value && jsc_value_is_string(value.get())) {
      const GCharPtr text(jsc_value_to_string(value.get()));
      id = g_ascii_strtoull(text.get(), nullptr, 16);
    }
    jsc_context_clear_exception(context_.get());
    return id;
  }
  void set_id(guint64 id) {
    const GCharPtr text(g_strdup_printf("%" G_GINT64_MODIFIER "x", id));
    const ValuePtr value = ValuePtr::adopt(jsc_value_new_string(context_.get(), text.get()));
    jsc_value_object_set_property(global_.get(), DOCUMENT_ID, value.get());
    jsc_context_clear_exception(context_.get());
  }
  // The document's security origin as the platform serialises it ("null"
  // when opaque, as in a document its server sandboxed): `self.origin`,
  // which no page script can redefine in this world.
  [[nodiscard]] std::string security_origin() const {
    const ValuePtr value = ValuePtr::adopt(jsc_value_object_get_property(global_.get(), "origin"));
    std::string origin = "null";
    if (value && jsc_value_is_string(value.get())) {
      const GCharPtr text(jsc_value_to_string(value.get()));
      origin = valid_text(text.get());
    }
    jsc_context_clear_exception(context_.get());
    return origin;
  }

 private:
  ContextPtr context_;
  ValuePtr global_;
};

// The message that names the top frame's current document to the
// application.
WebKitUserMessage* document_message(const PageState& state, const std::string& origin) {
  const std::string url = document_url(state);
  return webkit_user_message_new(
      wire::DOCUMENT_MESSAGE,
      g_variant_new(wire::DOCUMENT_TYPE, module->key.c_str(), state.document, url.c_str(), origin.c_str()));
}

void call_function(JSCValue* function, JSCValue* argument) {
  const ValuePtr result = ValuePtr::adopt(jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE));
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void settle_with_text(JSCValue* function, const char* data, gsize size) {
  const GBytesPtr bytes(g_bytes_new(data, size));
  const ValuePtr text = ValuePtr::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(function), bytes.get()));
  call_function(function, text.get());
}

void reject_with(JSCValue* reject, const std::string& text) { settle_with_text(reject, text.data(), text.size()); }

// The two settling functions of one call's promise.
struct PendingCall {
  ValuePtr resolve;
  ValuePtr reject;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error_out = nullptr;
  const auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error_out));
  const GErrorPtr error(error_out);
  if (!reply) {
    // The window closed or the application let the call go unanswered.
    reject_with(call->reject.get(), NO_REPLY);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply.get());
  gsize size = 0;
  const char* text = nullptr;
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING))
    text = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
  if (text == nullptr || size == 0) {
    reject_with(call->reject.get(), NO_REPLY);
  } else if (text[0] == 'v') {
    const std::string json(text + 1, size - 1);
    JSCContext* context = jsc_value_get_context(call->resolve.get());
    const ValuePtr value = ValuePtr::adopt(jsc_value_new_from_json(context, json.c_str()));
    if (!value) {
      jsc_context_clear_exception(context);
      reject_with(call->reject.get(), NO_REPLY);
    } else {
      call_function(call->resolve.get(), value.get());
    }
  } else {
    settle_with_text(call->reject.get(), text + 1, size - 1);
  }
}

// What one document's post function is bound to.
struct Binding {
  WebKitWebPage* page;  // weak: cleared when the page goes away
  guint64 document;
};

void free_binding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->page != nullptr) {
    if (PageState* state = page_state(binding->page); state != nullptr && state->binding == binding)
      state->binding = nullptr;
    g_object_remove_weak_pointer(G_OBJECT(binding->page), reinterpret_cast<gpointer*>(&binding->page));
  }
  delete binding;
}

// A value as JSON text, or why it has none. An exception of the page's own
// making (a toJSON that throws) is its own business; it is only named.
struct JsonText {
  GCharPtr text;
  std::string error;
};

void to_json(JSCContext* context, JSCValue* value, JsonText& out) {
  out.text.reset(jsc_value_to_json(value, 0));
  if (!out.text) {
    JSCException* exception = jsc_context_get_exception(context);
    out.error = exception != nullptr ? valid_text(jsc_exception_get_message(exception))
                                     : std::string("the arguments have no JSON form");
  }
  jsc_context_clear_exception(context);
}

// post(name, payload, bytes, resolve, reject): the page-side script has
// already made `name` a string and `payload` a JSON-able value, and refused
// the arguments whose size alone is too large.
void post(JSCValue* name, JSCValue* payload, gboolean bytes, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  JSCContext* context = jsc_value_get_context(resolve);
  // As JSON, which keeps the whole string: a C string would end at its
  // first NUL, and the UTF-8 conversion at its first lone surrogate, and
  // either could leave the name of a real command.
  JsonText command;
  to_json(context, name, command);
  if (!command.text || std::strlen(command.text.get()) > shell::MAX_ARGUMENTS_BYTES) {
    reject_with(reject, shell::ARGUMENTS_TOO_LARGE);
    return;
  }

  WebKitWebPage* page = binding->page;
  PageState* state = page != nullptr ? page_state(page) : nullptr;
  // A document that is no longer the top frame's may still run a last
  // script; it speaks for nobody. Nor does one with an opaque origin, even
  // if it became opaque after its start. (The name as the page gave it, up
  // to whatever would end a C string.)
  if (state == nullptr || state->document != binding->document || state->frame == nullptr ||
      DocumentView(state->frame).security_origin() == "null") {
    const GCharPtr raw_name(jsc_value_to_string(name));
    const std::string shown = valid_text(raw_name.get());
    jsc_context_clear_exception(context);
    reject_with(reject, shell::not_allowed_text(shown));
    return;
  }

  JsonText args;
  to_json(context, payload, args);
  if (!args.text) {
    reject_with(reject, "invalid arguments: " + args.error);
    return;
  }
  // Checked here, in the page's own process: the application never reads
  // (or even receives) what is too large.
  if (std::strlen(args.text.get()) > shell::MAX_ARGUMENTS_BYTES) {
    reject_with(reject, shell::ARGUMENTS_TOO_LARGE);
    return;
  }
  const std::string arguments = valid_text(args.text.get());
  const std::string name_json = valid_text(command.text.get());

  const std::string url = document_url(*state);
  WebKitUserMessage* message = webkit_user_message_new(
      wire::INVOKE_MESSAGE, g_variant_new(wire::INVOKE_TYPE, module->key.c_str(), binding->document, url.c_str(),
                                          name_json.c_str(), arguments.c_str(), bytes));
  webkit_web_page_send_message_to_view(page, message, nullptr, &on_reply,
                                       new PendingCall{ValuePtr::retain(resolve), ValuePtr::retain(reject)});
}

// Evaluates a script in one of the frame's worlds; what it gives back, or
// null (an exception it threw is dropped).
ValuePtr evaluate(JSCContext* context, std::string_view script, const char* source) {
  ValuePtr value = ValuePtr::adopt(
      jsc_context_evaluate_with_source_uri(context, script.data(), static_cast<gssize>(script.size()), source, 1));
  jsc_context_clear_exception(context);
  return value;
}

// Every frame below the top one loses what only the top frame may use
// (see FRAME_LOCK_SCRIPT), before its own script runs; one of another
// origin than the top document's, more. The origins are read in the
// module's world, where no page script can change what they say.
void lock_frame(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  WebKitFrame* top = top_frame(page);
  const bool foreign = top == nullptr || shell::frame_is_foreign(DocumentView(frame).security_origin(),
                                                                 DocumentView(top).security_origin());
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const ValuePtr lock = evaluate(context.get(), shell::FRAME_LOCK_SCRIPT, "qxrd:frame");
  if (lock && jsc_value_is_function(lock.get())) {
    const ValuePtr flag = ValuePtr::adopt(jsc_value_new_boolean(context.get(), foreign ? TRUE : FALSE));
    call_function(lock.get(), flag.get());
  }
  jsc_context_clear_exception(context.get());
}

// The document a clipboard note speaks for; the page is weak.
struct ClipboardNote {
  WebKitWebPage* page;
  guint64 document;
};

void free_clipboard_note(gpointer data) {
  auto* note = static_cast<ClipboardNote*>(data);
  if (note->page != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(note->page), reinterpret_cast<gpointer*>(&note->page));
  delete note;
}

// Called by the top document's clipboard reads just before the engine asks
// the application (see TOP_CLIPBOARD_SCRIPT). Sent on the page's one
// connection ahead of the engine's own request, so it arrives first. A
// document no longer the top frame's speaks for nobody.
void on_clipboard_asking(gpointer data) {
  auto* note = static_cast<ClipboardNote*>(data);
  PageState* state = note->page != nullptr ? page_state(note->page) : nullptr;
  if (state == nullptr || state->document != note->document) return;
  webkit_web_page_send_message_to_view(
      note->page,
      webkit_user_message_new(wire::CLIPBOARD_ASKED_MESSAGE, g_variant_new(wire::CLIPBOARD_ASKED_TYPE, note->document)),
      nullptr, nullptr, nullptr);
}

void watch_clipboard_reads(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, guint64 document) {
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const ValuePtr watch = evaluate(context.get(), shell::TOP_CLIPBOARD_SCRIPT, "qxrd:clipboard");
  if (watch && jsc_value_is_function(watch.get())) {
    auto* note = new ClipboardNote{page, document};
    g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&note->page));
    const ValuePtr asking = ValuePtr::adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(on_clipboard_asking), note, free_clipboard_note, G_TYPE_NONE, 0));
    call_function(watch.get(), asking.get());
  }
  jsc_context_clear_exception(context.get());
}

// The page a function of the module's world acts for; weak.
struct PageRef {
  WebKitWebPage* page;
};

void free_page_ref(gpointer data) {
  auto* ref = static_cast<PageRef*>(data);
  if (ref->page != nullptr) g_object_remove_weak_pointer(G_OBJECT(ref->page), reinterpret_cast<gpointer*>(&ref->page));
  delete ref;
}

// A document of the top frame was shown again from the back/forward cache:
// it becomes the page's current document at once, before its own script
// runs again, so its bridge speaks for it, and the application is told.
void on_shown_from_cache(gpointer data) {
  WebKitWebPage* page = static_cast<PageRef*>(data)->page;
  PageState* state = page != nullptr ? page_state(page) : nullptr;
  WebKitFrame* frame = page != nullptr ? top_frame(page) : nullptr;
  if (state == nullptr || frame == nullptr) return;
  std::string origin;
  {
    DocumentView view(frame);
    const guint64 id = view.id();
    if (id == 0 || id == state->document) return;
    state->document = id;
    state->binding = nullptr;
    origin = view.security_origin();
  }
  state->set_frame(frame);
  webkit_web_page_send_message_to_view(page, document_message(*state, origin), nullptr, nullptr, nullptr);
}

// Listens, in the module's world, for the document being shown again from
// the cache. A document in which no script runs hears nothing: the
// application asks for it after the commit.
void watch_cache(WebKitWebPage* page, WebKitFrame* frame) {
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, module->world));
  const ValuePtr watch = evaluate(context.get(), shell::WATCH_CACHE_SCRIPT, "qxrd:documents");
  if (watch && jsc_value_is_function(watch.get())) {
    auto* ref = new PageRef{page};
    g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&ref->page));
    const ValuePtr shown = ValuePtr::adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(on_shown_from_cache), ref, free_page_ref, G_TYPE_NONE, 0));
    const ValuePtr result =
        ValuePtr::adopt(jsc_value_function_call(watch.get(), JSC_TYPE_VALUE, shown.get(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(context.get());
}

// Every frame's keys as browsers report them (see dom_keys.hpp), before
// the frame's own script runs.
void correct_keys(WebKitScriptWorld* world, WebKitFrame* frame) {
  static const std::string script = shell::dom_key_script();
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const ValuePtr result = evaluate(context.get(), script, "qxrd:keys");
}

// What one top-frame document's clipboard function is bound to.
struct ClipboardBinding {
  WebKitWebPage* page;  // weak: cleared when the page goes away
  guint64 document;
};

void free_clipboard_binding(gpointer data) {
  auto* binding = static_cast<ClipboardBinding*>(data);
  if (binding->page != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(binding->page), reinterpret_cast<gpointer*>(&binding->page));
  delete binding;
}

void on_clipboard_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error_out = nullptr;
  const auto reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error_out));
  const GErrorPtr error(error_out);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::CLIPBOARD_REPLY_TYPE))) {
    reject_with(call->reject.get(), NO_REPLY);
    return;
  }
  gboolean ok = FALSE;
  const gchar* text = nullptr;
  g_variant_get(params, "(b&s)", &ok, &text);
  settle_with_text(ok ? call->resolve.get() : call->reject.get(), text, std::strlen(text));
}

// ask(use, text, resolve, reject): the page-side clipboard script's call
// (see CLIPBOARD_SCRIPT); the application answers for the document.
void ask_clipboard(JSCValue* use, JSCValue* value, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* binding = static_cast<ClipboardBinding*>(data);
  JSCContext* context = jsc_value_get_context(resolve);
  WebKitWebPage* page = binding->page;
  PageState* state = page != nullptr ? page_state(page) : nullptr;
  const gint32 use_number = jsc_value_to_int32(use);
  jsc_context_clear_exception(context);
  if (state == nullptr || state->document != binding->document || state->frame == nullptr || use_number < 0 ||
      use_number > 2) {
    reject_with(reject, "Not allowed");
    return;
  }
  std::string text;
  if (use_number == 1) {
    // Measured here, in the page's own process: the application never
    // receives what is too large.
    const GCharPtr raw(jsc_value_to_string(value));
    jsc_context_clear_exception(context);
    if (raw && std::strlen(raw.get()) > shell::CLIPBOARD_TEXT_MAX_BYTES) {
      reject_with(reject, "The text is too large for the clipboard");
      return;
    }
    text = valid_text(raw.get());
  }
  const std::string url = document_url(*state);
  WebKitUserMessage* message = webkit_user_message_new(
      wire::CLIPBOARD_MESSAGE, g_variant_new(wire::CLIPBOARD_TYPE, binding->document, url.c_str(),
                                             static_cast<guchar>(use_number), text.c_str()));
  webkit_web_page_send_message_to_view(page, message, nullptr, &on_clipboard_reply,
                                       new PendingCall{ValuePtr::retain(resolve), ValuePtr::retain(reject)});
}

// The top frame's document reads and writes the clipboard through the
// application (see CLIPBOARD_SCRIPT), bound to that one document.
void install_clipboard(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, guint64 document) {
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const ValuePtr install = evaluate(context.get(), shell::CLIPBOARD_SCRIPT, "qxrd:clipboard-sync");
  if (!install || !jsc_value_is_function(install.get())) return;
  auto* binding = new ClipboardBinding{page, document};
  g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&binding->page));
  const ValuePtr function = ValuePtr::adopt(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(ask_clipboard), binding, free_clipboard_binding, G_TYPE_NONE, 4,
      JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const ValuePtr result =
      ValuePtr::adopt(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, function.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context.get());
}

// A frame of another origin than the top document's can navigate the top
// frame: the application is told, once per top document.
void tell_foreign_frame(WebKitWebPage* page, WebKitFrame* frame) {
  PageState* state = page_state(page);
  WebKitFrame* top = top_frame(page);
  if (state == nullptr || top == nullptr || state->document == 0 || state->framed == state->document) return;
  const std::string own = DocumentView(frame).security_origin();
  if (own != "null" && own == DocumentView(top).security_origin()) return;
  state->framed = state->document;
  GVariant* params = g_variant_new(wire::FOREIGN_FRAME_TYPE, state->document);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::FOREIGN_FRAME_MESSAGE, params), nullptr,
                                       nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  correct_keys(world, frame);
  if (!webkit_frame_is_main_frame(frame)) {
    tell_foreign_frame(page, frame);
    lock_frame(world, page, frame);
    const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    const ValuePtr result = evaluate(context.get(), shell::CLIPBOARD_FRAME_SCRIPT, "qxrd:frame-clipboard");
    return;
  }
  PageState* state = page_state(page);
  if (state == nullptr) return;
  state->document = new_document_id();
  state->set_frame(frame);
  std::string origin;
  {
    DocumentView view(frame);
    view.set_id(state->document);
    origin = view.security_origin();
  }

  // Announced before the document can call, so its calls never arrive first.
  webkit_web_page_send_message_to_view(page, document_message(*state, origin), nullptr, nullptr, nullptr);
  watch_cache(page, frame);
  watch_clipboard_reads(world, page, frame, state->document);
  install_clipboard(world, page, frame, state->document);

  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const ValuePtr install = ValuePtr::adopt(
      jsc_context_evaluate_with_source_uri(context.get(), module->script.c_str(), -1, "qxrd:bridge", 1));
  if (!install || !jsc_value_is_function(install.get())) {
    if (JSCException* exception = jsc_context_get_exception(context.get()))
      g_warning("bridge script failed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
    return;
  }
  auto* binding = new Binding{page, state->document};
  g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&binding->page));
  const ValuePtr function = ValuePtr::adopt(
      jsc_value_new_function(context.get(), nullptr, G_CALLBACK(post), binding, free_binding, G_TYPE_NONE, 5,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, G_TYPE_BOOLEAN, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const ValuePtr result =
      ValuePtr::adopt(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, function.get(), G_TYPE_NONE));
  const bool installed = jsc_context_get_exception(context.get()) == nullptr;
  jsc_context_clear_exception(context.get());
  if (installed) {
    state->binding = binding;
  } else if (state->binding != nullptr) {
    // The global object already holds a bridge: the new document took over
    // its predecessor's window (as a page loaded into a new window replaces
    // the window's first, empty document of the same origin), so the bridge
    // already there now speaks for it.
    state->binding->document = state->document;
  }
}

// The application asks which document the top frame holds, after it saw the
// frame commit one. A document that started here has its id; one that did
// not (no script runs in it) gets one now. A document restored from the
// back/forward cache has kept its id, so its bridge speaks for it again.
void name_current_document(WebKitWebPage* page, WebKitUserMessage* message) {
  PageState* state = page_state(page);
  WebKitFrame* frame = top_frame(page);
  if (state == nullptr || frame == nullptr) return;
  std::string origin;
  {
    DocumentView view(frame);
    guint64 id = view.id();
    if (id == 0) {
      id = new_document_id();
      view.set_id(id);
    }
    if (id != state->document) {
      state->document = id;
      // Only a document's own start installs a binding that a successor in
      // the same window may take over.
      state->binding = nullptr;
    }
    origin = view.security_origin();
  }
  state->set_frame(frame);
  webkit_user_message_send_reply(message, document_message(*state, origin));
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), wire::WHICH_DOCUMENT_MESSAGE) == 0) {
    name_current_document(page, message);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), wire::EVENT_MESSAGE) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::EVENT_TYPE))) return TRUE;
  guint64 document = 0;
  const gchar* literal = nullptr;
  g_variant_get(params, "(t&s)", &document, &literal);
  PageState* state = page_state(page);
  // Meant for a document that has since been replaced: nobody to tell.
  if (state == nullptr || state->frame == nullptr || state->document != document) return TRUE;
  // `literal` is ASCII-only JSON, so a valid script literal.
  const std::string script = shell::event_dispatch_script(literal);
  const ContextPtr context = ContextPtr::adopt(webkit_frame_get_js_context(state->frame));
  const ValuePtr result = ValuePtr::adopt(jsc_context_evaluate(context.get(), script.c_str(), -1));
  jsc_context_clear_exception(context.get());
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), PAGE_STATE, new PageState{},
                         [](gpointer data) { delete static_cast<PageState*>(data); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(wire::INIT_TYPE))) {
    g_warning("bridge module: no start-up data; pages get no bridge");
    return;
  }
  const gchar* key = nullptr;
  const gchar* script = nullptr;
  g_variant_get(data, "(&s&s)", &key, &script);
  module = new Module{key, script, webkit_script_world_new_with_name("qxrd-documents")};
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
