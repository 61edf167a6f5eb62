/*
 * Stands between the window backend and the application's own hooks. The backend reports windows,
 * documents and calls; this class keeps the set of open labels and tells the backend what to do. A
 * page's call goes through host_, which holds or admits it, comes back to route, and from there
 * reaches a plugin, a built-in group or the application's handler. Window state belongs to the
 * main thread, so public window operations go there through run_on_main and deferred ones through
 * post_to_main. Once exiting_ is set, new windows, links and notifications are turned away.
 */
#include "shell_core/core_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell_backend/bridge_protocol.hpp"
#include "shell/panic.hpp"
#include "shell_backend/builtin_groups.hpp"

namespace shell {
namespace {

// One value for the process, set by the CoreApp constructor. Until then it names no thread, so
// on_main_thread is false for every caller.
std::atomic<std::thread::id> main_thread_id{};

}  // namespace

// The constructing thread becomes the main thread. host_ is built from parts_, so parts_ must be
// declared ahead of it in the class, as members are initialised in declaration order.
CoreApp::CoreApp(AssemblyParts parts, Context context, Backend& backend)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      backend_(backend),
      host_(*this, parts_.invoke_key, parts_.judge,
            [this](std::function<void()> fn) { backend_.post_to_main(std::move(fn)); },
            [this](Invocation call) { route(std::move(call)); },
            [this](const Invocation& call) { return arguments_needed(context_.manifest, call); }) {
  main_thread_id.store(std::this_thread::get_id());
  // Last, because the backend receives a reference to this object and should find its members
  // ready.
  backend_.attach(*this);
}

CoreApp::~CoreApp() = default;

bool CoreApp::on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

// Does not return: the process ends here with the status that the loop gave back.
void CoreApp::run() {
  const int status = run_until_exit();
  backend_.clean_up();
  // _Exit does not promise to flush the standard streams, so buffered output is written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside a task; ending here skips static
  // destructors that could race with them.
  std::_Exit(status);
}

int CoreApp::run_until_exit() {
  return backend_.run_loop([this] { ready(); });
}

// The configured windows are made before the setup hook runs, so the hook can already address
// them. A failure in either step ends in a panic.
void CoreApp::ready() {
  for (const WindowEntry& entry : context_.config.windows) {
    // Such an entry is passed over here, and its label stays free for a later create_window.
    if (!entry.create_at_start) continue;
    WindowSpec spec{entry.label, entry.page, entry.title, entry.inner_size, entry.min_inner_size, entry.resizable,
                    entry.centered, std::nullopt};
    if (auto created = create_window_on_main(std::move(spec)); !created)
      panic("Failed to setup app: " + created.error());
  }
  if (parts_.setup) {
    if (auto done = parts_.setup(*this); !done)
      panic("Failed to setup app: error encountered during setup hook: " + done.error());
  }
}

// ---- windows ----------------------------------------------------------------

std::vector<std::string> CoreApp::labels() const { return {windows_.begin(), windows_.end()}; }

// The lambda borrows the label by reference. That holds because run_on_main gives back the
// lambda's own result, so the lambda has finished before this returns.
bool CoreApp::has_window(std::string_view label) {
  return run_on_main([&] { return windows_.contains(label); });
}

Result<> CoreApp::focus_window(std::string_view label) {
  return run_on_main([&]() -> Result<> {
    if (auto shown = focusable(label); !shown) return shown;
    backend_.focus_window(label);
    return {};
  });
}

Result<> CoreApp::present_for_outside(std::string_view label, const OutsideActivation& activation) {
  return run_on_main([&]() -> Result<> {
    if (auto shown = focusable(label); !shown) return shown;
    backend_.present_for_outside(label, activation);
    return {};
  });
}

// Reads windows_ and the backend directly, so it has to run on the main thread; both callers enter
// it from inside run_on_main.
Result<> CoreApp::focusable(std::string_view label) {
  if (!windows_.contains(label)) return fail("window `" + std::string(label) + "` not found");
  // A hidden window stays hidden: focusing is not showing.
  const auto state = backend_.window_state(label);
  // A window whose state the backend cannot give is treated as hidden.
  if (!state || !state->visible) return fail("window `" + std::string(label) + "` is hidden");
  return {};
}

// Checks the label only, not focusable, which would refuse the hidden windows this is meant for.
Result<> CoreApp::show_window(std::string_view label) {
  return run_on_main([&]() -> Result<> {
    if (!windows_.contains(label)) return fail("window `" + std::string(label) + "` not found");
    backend_.show_window(label);
    return {};
  });
}

Result<> CoreApp::create_window(WindowSpec spec) {
  return run_on_main([&]() -> Result<> { return create_window_on_main(std::move(spec)); });
}

// Must run on the main thread; create_window is the way in from elsewhere. The checks come before
// anything is registered, so a refused spec leaves no trace.
Result<> CoreApp::create_window_on_main(WindowSpec spec) {
  if (exiting_) return fail("the application is exiting");
  if (!is_valid_label(spec.label))
    return fail("window label `" + spec.label +
                "` is invalid: labels hold 1 to 128 of the characters a-z, A-Z, 0-9, -, _, / and :");
  if (windows_.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");

  std::string url;
  if (const auto* page = std::get_if<AppPage>(&spec.content)) {
    std::string path = page->path;
    // "about.html" and "/about.html" lead to the same URL.
    if (!path.starts_with('/')) path.insert(0, "/");
    url = std::string(APP_SCHEME) + "://" + std::string(APP_HOST) + path;
  } else {
    url = std::get<ExternalUrl>(spec.content).href;
  }
  // Registered first: the backend may report the window's first document
  // while it is still being made.
  const auto [it, inserted] = windows_.insert(spec.label);
  if (auto opened = backend_.open_window(spec, url); !opened) {
    // Taken back, so that a later attempt with the same label is not refused as a duplicate.
    windows_.erase(it);
    return fail(opened.error());
  }
  return {};
}

// The label is copied, since the task runs after the caller's view may have ended.
void CoreApp::close_window_later(std::string_view label) {
  backend_.post_to_main([this, label = std::string(label)] {
    // Checked when the task runs, as the window may have closed in the meantime.
    if (windows_.contains(label)) backend_.close_window(label);
  });
}

// Registers a window without asking the backend to open one. False means it was not taken on: the
// application is exiting, or the label is invalid or already in use.
bool CoreApp::window_opened(std::string_view label) {
  if (exiting_ || !is_valid_label(label) || windows_.contains(label)) return false;
  windows_.emplace(label);
  return true;
}

void CoreApp::window_closed(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // `label` may belong to the backend's record of the window: copied before
  // anything lets that go.
  const std::string gone(label);
  // The host goes first: it drops its record and answers those still waiting for a verdict with
  // Other, while the label is still registered here.
  host_.window_closed(gone);
  windows_.erase(it);
  // With no tray host to bring windows back, the last window closing ends
  // the application instead of leaving it running unseen.
  if (windows_.empty() && !exiting_ && !backend_.tray_hosted()) exit(0);
}

// ---- the script bridge --------------------------------------------------------

void CoreApp::document_started(std::string_view label, std::string_view key, DocumentId document, std::string url,
                               std::string security_origin) {
  // A wrong key or an unknown label is ignored silently. The label check also matters because the
  // host creates a record for a label it does not know.
  if (!host_.key_matches(key) || !windows_.contains(label)) return;
  host_.document_started(label, document, std::move(url), std::move(security_origin));
}

std::uint64_t CoreApp::document_committed(std::string_view label) {
  // Zero stands for no window, and document_identified turns that ticket away.
  if (!windows_.contains(label)) return 0;
  return host_.document_committed(label);
}

// The ticket ties this report to one document_committed. The host ignores it once a newer commit
// has issued another, so a late report cannot name the wrong document.
void CoreApp::document_identified(std::string_view label, std::string_view key, std::uint64_t ticket,
                                  DocumentId document, std::string url, std::string security_origin) {
  if (!host_.key_matches(key) || !windows_.contains(label) || ticket == 0) return;
  host_.document_identified(label, ticket, document, std::move(url), std::move(security_origin));
}

void CoreApp::call_arrived(std::string_view label, std::string_view key, DocumentId document, std::string url,
                           std::string name, std::string_view args, bool bytes, ReplySink reply) {
  // Dropped without a reply.
  if (!host_.key_matches(key)) return;
  // On the main thread the reply goes out at once, ahead of anything the
  // command queued (window.close queues the window's end).
  Responder responder([this, reply = std::move(reply)](Reply answer) {
    // Encoded on the answering thread, so only finished text crosses to the main thread.
    std::string text = encode_bridge_reply(answer);
    if (on_main_thread()) {
      reply(std::move(text));
    } else {
      // The sink is copied into the task, which may run after the responder is gone.
      backend_.post_to_main([reply, text = std::move(text)]() mutable { reply(std::move(text)); });
    }
  });
  host_.call_arrived(label, document, std::move(url), std::move(name), args, bytes, std::move(responder));
}

// Called by the host for admitted calls. run_builtin is passed along as the fallback for built-in
// commands that no plugin handled.
void CoreApp::route(Invocation call) {
  route_call(*this, context_.manifest, parts_.plugins, parts_.handler,
             [this](std::string_view group, std::string_view operation, Invocation& c) {
               return run_builtin(group, operation, c);
             },
             std::move(call));
}

// False means not handled, which route_call turns into a "not found" answer. An operation that the
// group table does not offer looks the same to the page as one that does not exist.
bool CoreApp::run_builtin(std::string_view group, std::string_view operation, Invocation& call) {
  // Only what the group table offers pages.
  if (!offers(group, operation)) return false;
  if (group == "app") return run_app_group(operation, call);
  if (group == "path") return run_path_group(operation, call);
  if (group == "event") return run_event_group(operation, call);
  if (group == "window") return run_window_group(operation, call);
  if (group == "webview") return run_webview_group(operation, call);
  return false;
}

// ---- tasks, tray, exit ----------------------------------------------------------

void CoreApp::spawn(std::function<void()> task) { pool_.spawn(std::move(task)); }

void CoreApp::run_in_order(std::string_view queue, std::function<void()> task) { queues_.post(queue, std::move(task)); }

// Posted because the host's records are used on the main thread, while a caller may be on another.
void CoreApp::rejudge_documents() {
  backend_.post_to_main([this] { host_.rejudge_documents(); });
}

// The configuration holds at most one tray, so the id either equals that one or is unknown.
Result<> CoreApp::tray_known(std::string_view tray_id) const {
  const auto& tray = context_.config.tray;
  if (!tray || tray->id != tray_id) return fail("tray `" + std::string(tray_id) + "` not found");
  return {};
}

Result<> CoreApp::set_tray_tooltip(std::string_view tray_id, std::string_view text) {
  if (auto known = tray_known(tray_id); !known) return known;
  return backend_.set_tray_tooltip(tray_id, text);
}

Result<> CoreApp::set_tray_menu(std::string_view tray_id, Menu menu) {
  if (auto known = tray_known(tray_id); !known) return known;
  return backend_.set_tray_menu(tray_id, menu);
}

// There is one slot: a later handler replaces the earlier, and without one menu events are
// dropped.
void CoreApp::on_menu_event(MenuEventHandler handler) { menu_handler_ = std::move(handler); }

void CoreApp::menu_activated(std::string_view id) {
  if (menu_handler_) menu_handler_(*this, id);
}

void CoreApp::link_arrived(std::string link, OutsideActivation activation) {
  if (parts_.links && !exiting_) parts_.links(*this, std::move(link), std::move(activation));
}

void CoreApp::notify(std::string title, std::string body) {
  // Both texts move into the task, and exiting_ is tested only when it runs, so a notification
  // still queued when the exit begins is dropped.
  backend_.post_to_main([this, title = std::move(title), body = std::move(body)] {
    if (!exiting_) backend_.notify(title, body);
  });
}

// Posted, so it may be called from any thread and from within window_closed. The first request
// wins: exit(0) followed by exit(3) ends with 0.
void CoreApp::exit(int status) {
  backend_.post_to_main([this, status] {
    if (exiting_) return;
    // Set before the windows close, so that window_closed does not ask for another exit when the
    // last one goes.
    exiting_ = true;
    exit_status_ = status;
    // labels() returns a copy, which stays intact if closing a window leads back to window_closed
    // and erases from windows_.
    for (const std::string& label : labels()) backend_.close_window(label);
    backend_.quit_loop(exit_status_);
  });
}

}  // namespace shell
