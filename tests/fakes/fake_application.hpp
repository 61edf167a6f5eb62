#pragma once
// A fake of the shell's application handle for unit tests of the logic above
// the shell: windows by label with the WindowSpec each was created from, a log of
// show and focus requests, injectable failures, a task runtime that either
// queues tasks for the test to run or runs each on a thread of its own, the
// exit status, and the tray entry's tooltip, menu and menu handler.
//
// Every member may be used from any thread; the fake's own lock is never held
// while a task or the menu handler runs.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/application.hpp"

namespace fakes {

class FakeApplication final : public shell::Application {
 public:
  enum class Tasks {
    Queued,   // spawn() queues; the test runs them with run_tasks()
    Threads,  // spawn() starts a thread per task; join_tasks() waits for them
  };

  inline static const std::string TRAY_ID = "qx-rd-tray";

  explicit FakeApplication(Tasks mode = Tasks::Queued) : mode_(mode) {}
  ~FakeApplication() override { join_tasks(); }
  FakeApplication(const FakeApplication&) = delete;
  FakeApplication& operator=(const FakeApplication&) = delete;

  // ---- shell::Application ----------------------------------------------

  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }

  shell::Result<> focus_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("focus " + std::string(label));
    if (fail_focus_with) return shell::fail(*fail_focus_with);
    if (!windows_.contains(std::string(label))) return shell::fail("no window labelled " + std::string(label));
    return {};
  }

  shell::Result<> present_for_outside(std::string_view label, const shell::OutsideActivation& activation) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("present " + std::string(label) + " [" + activation.token + "]");
    if (fail_focus_with) return shell::fail(*fail_focus_with);
    if (!windows_.contains(std::string(label))) return shell::fail("no window labelled " + std::string(label));
    return {};
  }

  shell::Result<> show_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("show " + std::string(label));
    if (fail_show_with) return shell::fail(*fail_show_with);
    if (!windows_.contains(std::string(label))) return shell::fail("no window labelled " + std::string(label));
    return {};
  }

  shell::Result<> create_window(shell::WindowSpec spec) override {
    if (before_create) before_create(spec.label);
    std::lock_guard lock(mutex_);
    requests_.push_back("create " + spec.label);
    if (fail_create_with) return shell::fail(*fail_create_with);
    if (windows_.contains(spec.label)) {
      return shell::fail("a window labelled `" + spec.label + "` already exists");
    }
    std::string label = spec.label;
    windows_.emplace(std::move(label), std::move(spec));
    return {};
  }

  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    ++spawned_;
    if (mode_ == Tasks::Queued) {
      queue_.push_back(std::move(task));
    } else {
      threads_.emplace_back(std::move(task));
    }
  }

  // In Queued mode ordered tasks join the one queue, which keeps their
  // order; in Threads mode they run at once on the calling thread.
  void run_in_order(std::string_view queue, std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ordered_.push_back(std::string(queue));
      if (mode_ == Tasks::Queued) {
        queue_.push_back(std::move(task));
        return;
      }
    }
    task();
  }

  void rejudge_documents() override {
    std::lock_guard lock(mutex_);
    ++rejudged_;
  }

  void notify(std::string title, std::string body) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(title + (body.empty() ? "" : " | " + body));
  }

  void exit(int status) override {
    std::lock_guard lock(mutex_);
    exit_statuses_.push_back(status);
  }

  shell::Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("tray tooltip");
    if (fail_tray_with) return shell::fail(*fail_tray_with);
    if (tray_id != TRAY_ID) return shell::fail("no tray entry with id " + std::string(tray_id));
    tray_tooltip_ = std::string(text);
    return {};
  }

  shell::Result<> set_tray_menu(std::string_view tray_id, shell::Menu menu) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("tray menu");
    if (fail_tray_with) return shell::fail(*fail_tray_with);
    if (tray_id != TRAY_ID) return shell::fail("no tray entry with id " + std::string(tray_id));
    tray_menu_ = std::move(menu);
    return {};
  }

  void on_menu_event(MenuEventHandler handler) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("menu handler");
    menu_handler_ = std::move(handler);
  }

  // ---- test controls ----------------------------------------------------

  // Failures to inject; each makes every later request of its kind fail.
  std::optional<std::string> fail_create_with;
  std::optional<std::string> fail_focus_with;
  std::optional<std::string> fail_show_with;
  std::optional<std::string> fail_tray_with;
  // Runs at the start of every create_window, on the calling thread and
  // without the fake's lock, so a test can hold a creation in flight.
  std::function<void(std::string_view label)> before_create;

  // A window that exists without having been created through the opener
  // (the configured `main` window, or one a user left open).
  void add_window(std::string label) {
    std::lock_guard lock(mutex_);
    shell::WindowSpec spec;
    spec.label = label;
    windows_.emplace(std::move(label), std::move(spec));
  }

  // The user closes a window: its label is free again.
  void close_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    windows_.erase(std::string(label));
  }

  // Runs queued tasks, including those they queue, until none is left.
  // Returns how many ran.
  int run_tasks() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      ++ran;
    }
  }

  // Waits for every task started on a thread (Tasks::Threads).
  void join_tasks() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (auto& thread : threads) thread.join();
    }
  }

  // Delivers a menu event to the registered handler, as the main thread does.
  // Returns false when no handler is registered.
  bool click_menu_item(std::string_view id) {
    MenuEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = menu_handler_;
    }
    if (!handler) return false;
    handler(*this, id);
    return true;
  }

  // ---- observations -----------------------------------------------------

  std::optional<shell::WindowSpec> window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t window_count() const {
    std::lock_guard lock(mutex_);
    return windows_.size();
  }
  std::vector<std::string> window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, spec] : windows_) labels.push_back(label);
    return labels;
  }
  // Every window request in order: "create <label>", "focus <label>",
  // "show <label>", and the tray calls.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count(std::string_view request) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count(requests_, request));
  }
  std::size_t pending_tasks() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  std::size_t spawned_tasks() const {
    std::lock_guard lock(mutex_);
    return spawned_;
  }
  // The queue named by every run_in_order call, in order.
  std::vector<std::string> ordered_queues() const {
    std::lock_guard lock(mutex_);
    return ordered_;
  }
  std::size_t rejudge_requests() const {
    std::lock_guard lock(mutex_);
    return rejudged_;
  }
  // The notifications told, in order: "<title>" or "<title> | <body>".
  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  std::vector<int> exit_statuses() const {
    std::lock_guard lock(mutex_);
    return exit_statuses_;
  }
  std::optional<std::string> tray_tooltip() const {
    std::lock_guard lock(mutex_);
    return tray_tooltip_;
  }
  std::optional<shell::Menu> tray_menu() const {
    std::lock_guard lock(mutex_);
    return tray_menu_;
  }
  bool has_menu_handler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(menu_handler_);
  }

 private:
  const Tasks mode_;
  mutable std::mutex mutex_;
  std::map<std::string, shell::WindowSpec, std::less<>> windows_;
  std::vector<std::string> requests_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t spawned_ = 0;
  std::vector<std::string> ordered_;
  std::size_t rejudged_ = 0;
  std::vector<int> exit_statuses_;
  std::vector<std::string> notices_;
  std::optional<std::string> tray_tooltip_;
  std::optional<shell::Menu> tray_menu_;
  MenuEventHandler menu_handler_;
};

}  // namespace fakes
