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
#include "shell_backend/core_app.hpp"

namespace fakes {

class HeadlessBackend final : public shell::Backend {
 public:
  struct Window {
    shell::WindowSpec spec;
    std::string url;  // what the window was told to load last
    bool visible = true;
    int focus_requests = 0;
    // Events handed to a document, as "<document id> <json>".
    std::vector<std::string> events;
  };

  // What the log records, in order: "open <label> <url>", "close <label>",
  // "closed <label>", "reply <label> <text>", "focus <label>", ...
  std::vector<std::string> log;
  std::map<std::string, Window, std::less<>> windows;
  bool tray_is_hosted = false;

  void bind(shell::CoreApp& core) { core_ = &core; }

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
  void link(std::string text) { events_->link_arrived(std::move(text)); }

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
  bool window_visible(std::string_view label) override {
    const auto it = windows.find(label);
    return it != windows.end() && it->second.visible;
  }
  void focus_window(std::string_view label) override {
    log.push_back("focus " + std::string(label));
    ++windows.find(label)->second.focus_requests;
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
  // The window group as far as these tests need it: the title, hiding and
  // closing the calling window.
  bool run_window_operation(std::string_view group, std::string_view operation, shell::Invocation& call) override {
    if (group != "window") return false;
    if (operation == "title") {
      call.responder.resolve(windows.find(call.window_label)->second.spec.title);
      return true;
    }
    if (operation == "hide") {
      windows.find(call.window_label)->second.visible = false;
      call.responder.resolve(nullptr);
      return true;
    }
    if (operation == "close") {
      core_->close_window_later(call.window_label);
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
  std::optional<std::string> user_folder(std::string_view name) override {
    if (name == "home") return "/home/tester";
    if (name == "data") return "/home/tester/.local/share";
    return std::nullopt;
  }
  shell::Result<> set_tray_tooltip(std::string_view, std::string_view) override { return {}; }
  shell::Result<> set_tray_menu(std::string_view, const shell::Menu&) override { return {}; }
  bool tray_hosted() override { return tray_is_hosted; }
  void notify(const std::string& title, const std::string& body) override { notices.push_back(title + "|" + body); }

  bool refuse_next_window = false;
  // The notifications told, as "<title>|<body>".
  std::vector<std::string> notices;

 private:
  shell::BackendEvents* events_ = nullptr;
  shell::CoreApp* core_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::optional<int> quit_status_;
};

}  // namespace fakes
