#pragma once
// The async task runtime: a fixed set of worker threads, started on first
// use, running detached tasks in the order they were started. Thread-safe.
// The application ends its process without destroying the pool; a pool that
// is destroyed (in tests) lets the running tasks finish, drops the queued
// ones and joins its workers.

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
  ~TaskPool();

  void spawn(std::function<void()> task);

 private:
  void start_locked();
  void work();

  unsigned workers_;
  bool started_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace shell
