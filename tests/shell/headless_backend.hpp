#pragma once
// A backend with no display: windows are records, the main loop is a queue
// that the test's thread runs, and pages are driven by the test (a document
// starts, a call goes out, its reply comes back). It runs the real core
// application end to end without GTK or WebKit.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell_backend/backend.hpp"

namespace fakes {

class HeadlessBackend final : public shell::Backend {
 public:
  struct Window {
    shell::WindowSpec spec;
    std::string url;  // what the window was told to load last
    bool visible = true;
    bool maximized = false;
    int focus_requests = 0;
    // Events handed to a document, as "<document id> <json>".
    std::vector<std::string> events;
  };

  // What the log records, in order: "open <label> <url>", "close <label>",
  // "closed <label>", "reply <label> <text>", "focus <label>", "hide
  // <label>", "maximize <label>", "unmaximize <label>", "devtools <label>".
  std::vector<std::string> log;
  std::map<std::string, Window, std::less<>> windows;
  bool tray_is_hosted = false;
  // What the core asked of the tray: "tooltip <id> <text>", "menu <id>".
  std::vector<std::string> tray_calls;

  // The desktop the window queries see: two monitors side by side, the
  // second without a name and at twice the scale; every window sits at the
  // same place on the first, in a frame 5 pixels wide with a 30 pixel title
  // bar, its web view 20 pixels below its top (a bar above the page).
  std::vector<shell::Monitor> screens = {
      {"Studio 27", {1920, 1080}, {0, 0}, 1},
      {std::nullopt, {1280, 1024}, {1920, 0}, 2},
  };
  std::optional<shell::Point> pointer = shell::Point{5, 7};
  shell::Theme desktop_theme = shell::Theme::Dark;
  bool has_devtools = true;

  // ---- the page side ----

  // A document starts; its security origin is its URL's unless given (a
  // sandboxed one's is "null").
  void start_document(std::string_view label, shell::DocumentId document, std::string url, std::string_view key,
                      std::optional<std::string> security_origin = std::nullopt) {
    std::string origin = security_origin ? *security_origin : shell::unsandboxed_origin(url);
    events_->document_started(label, key, document, std::move(url), std::move(origin));
  }
  // The top frame commits a document that starts nothing (restored from the
  // back/forward cache, or one without script); the page side then names it.
  std::uint64_t commit(std::string_view label) { return events_->document_committed(label); }
  void name_document(std::string_view label, std::string_view key, std::uint64_t ticket, shell::DocumentId document,
                     std::string url, std::optional<std::string> security_origin = std::nullopt) {
    std::string origin = security_origin ? *security_origin : shell::unsandboxed_origin(url);
    events_->document_identified(label, key, ticket, document, std::move(url), std::move(origin));
  }

  // A call from a page; the returned slot fills with the encoded reply.
  std::shared_ptr<std::optional<std::string>> call(std::string_view label, std::string_view key,
                                                   shell::DocumentId document, std::string url, std::string name,
                                                   std::string_view args = "{}") {
    auto slot = std::make_shared<std::optional<std::string>>();
    const std::thread::id main = std::this_thread::get_id();
    events_->call_arrived(label, key, document, std::move(url), std::move(name), args, false,
                          [this, slot, main, label = std::string(label)](std::string text) {
                            // Replies reach pages on the main thread only.
                            if (std::this_thread::get_id() != main) text = "(off the main thread) " + text;
                            log.push_back("reply " + label + " " + text);
                            *slot = std::move(text);
                          });
    return slot;
  }

  // A page opens a pop-up under `label`.
  bool page_opens(const std::string& label, std::string url) {
    if (!events_->window_opened(label)) return false;
    windows.insert_or_assign(label, Window{{label, shell::ExternalUrl{url}, label}, url});
    return true;
  }
  // The user closes the window.
  void user_closes(std::string_view label) { close_window(label); }
  void menu(std::string_view id) { events_->menu_activated(id); }
  void link(std::string text, std::string token = {}) {
    events_->link_arrived(std::move(text), shell::OutsideActivation{std::move(token)});
  }

  // Runs what has been posted until nothing is left and `done` holds (or
  // a few seconds passed, for work that comes back from workers).
  template <class Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::unique_lock lock(mutex_);
      if (posted_.empty()) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Short waits: `done` may turn true on another thread without a post.
        cv_.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      auto fn = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      fn();
    }
  }
  void drain() {
    run_until([] { return true; });
  }

  // ---- shell::Backend ----

  void attach(shell::BackendEvents& events) override { events_ = &events; }

  // What `prepare` answers once the core has attached (an error before).
  shell::Result<> prepared = {};
  shell::Result<> prepare() override {
    log.push_back("prepare");
    if (!events_) return shell::fail("prepared before the core attached");
    return prepared;
  }

  void post_to_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

  int run_loop(std::function<void()> on_ready) override {
    on_ready();
    run_until([this] { return quit_status_.has_value(); });
    return quit_status_.value_or(-1);
  }
  void quit_loop(int status) override {
    log.push_back("quit " + std::to_string(status));
    quit_status_ = status;
  }
  void clean_up() override {}

  shell::Result<> open_window(const shell::WindowSpec& spec, const std::string& url) override {
    if (refuse_next_window) {
      refuse_next_window = false;
      return shell::fail("no more windows");
    }
    log.push_back("open " + spec.label + " " + url);
    windows.insert_or_assign(spec.label, Window{spec, url});
    return {};
  }
  void close_window(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return;
    const std::string gone = it->first;
    windows.erase(it);
    log.push_back("closed " + gone);
    events_->window_closed(gone);
  }
  void show_window(std::string_view label) override { windows.find(label)->second.visible = true; }
  void focus_window(std::string_view label) override {
    log.push_back("focus " + std::string(label));
    ++windows.find(label)->second.focus_requests;
  }
  void present_for_outside(std::string_view label, const shell::OutsideActivation& activation) override {
    log.push_back("present " + std::string(label) + " [" + activation.token + "]");
  }
  void load_url(std::string_view label, const std::string& url) override { windows.find(label)->second.url = url; }
  std::optional<std::string> committed_url(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.url;
  }
  void deliver_event(std::string_view label, shell::DocumentId document, const std::string& json) override {
    if (auto it = windows.find(label); it != windows.end())
      it->second.events.push_back(std::to_string(document) + " " + json);
  }
  // ---- shell::WindowQueries ----

  std::optional<shell::WindowGeometry> window_geometry(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    const shell::Size inner = it->second.spec.inner_size;
    shell::WindowGeometry out;
    out.outer_position = {100, 200};
    out.outer_size = {inner.width + 10, inner.height + 20 + 35};
    out.view_position = {0, 20};
    out.inner_position = {105, 250};
    out.inner_size = inner;
    out.scale_factor = 1;
    return out;
  }
  std::optional<shell::WindowState> window_state(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    shell::WindowState out;
    out.title = it->second.spec.title;
    out.visible = it->second.visible;
    out.maximized = it->second.maximized;
    out.resizable = it->second.spec.resizable;
    out.maximizable = out.resizable;
    return out;
  }
  std::vector<shell::Monitor> monitors() override { return screens; }
  std::optional<shell::Monitor> primary_monitor() override {
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  std::optional<shell::Monitor> window_monitor(std::string_view label) override {
    if (!windows.contains(label)) return std::nullopt;
    return primary_monitor();
  }
  std::optional<shell::Point> cursor_position() override { return pointer; }
  shell::Theme theme() override { return desktop_theme; }
  void hide_window(std::string_view label) override {
    log.push_back("hide " + std::string(label));
    windows.find(label)->second.visible = false;
  }
  void set_maximized(std::string_view label, bool maximized) override {
    log.push_back((maximized ? "maximize " : "unmaximize ") + std::string(label));
    windows.find(label)->second.maximized = maximized;
  }
  bool toggle_devtools(std::string_view label) override {
    if (has_devtools) log.push_back("devtools " + std::string(label));
    return has_devtools;
  }

  std::optional<std::string> user_folder(shell::UserFolder folder) override {
    if (folder == shell::UserFolder::Home) return "/home/tester";
    if (folder == shell::UserFolder::Data) return "/home/tester/.local/share";
    return std::nullopt;
  }
  shell::Result<> set_tray_tooltip(std::string_view id, std::string_view text) override {
    tray_calls.push_back("tooltip " + std::string(id) + " " + std::string(text));
    return {};
  }
  shell::Result<> set_tray_menu(std::string_view id, const shell::Menu&) override {
    tray_calls.push_back("menu " + std::string(id));
    return {};
  }
  bool tray_hosted() override { return tray_is_hosted; }
  void notify(const std::string& title, const std::string& body) override { notices.push_back(title + "|" + body); }

  bool refuse_next_window = false;
  // The notifications told, as "<title>|<body>".
  std::vector<std::string> notices;

 private:
  shell::BackendEvents* events_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::optional<int> quit_status_;
};

}  // namespace fakes
