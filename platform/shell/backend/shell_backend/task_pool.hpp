#pragma once
// The async task runtime: a fixed set of worker threads, started on first
// use, running detached tasks in the order they were started. Thread-safe.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Workers are detached: the process may end while tasks still run.
  ~TaskPool() = default;

  void spawn(std::function<void()> task);

 private:
  void start_locked();
  void work();

  unsigned workers_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace shell
