/*
 * Runs tasks on a fixed number of named threads fed from one shared queue. The threads start with
 * the first spawn, so an unused pool has none; the destructor drops waiting tasks and joins the
 * threads after their current task.
 */
#include "shell_core/task_pool.hpp"

#include <string>

#include "threads/current_thread.hpp"

namespace shell {

TaskPool::TaskPool(unsigned workers) : workers_(workers == 0 ? 1 : workers) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  for (std::thread& worker : threads_) worker.join();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) start_locked();
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

// The caller holds mutex_; new workers block on it until spawn has queued its task.
void TaskPool::start_locked() {
  started_ = true;
  for (unsigned i = 0; i < workers_; ++i) {
    threads_.emplace_back([this, name = "qx-task-" + std::to_string(i)] {
      threads::set_current_thread_name(name);
      work();
    });
  }
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is touched, as a stopped pool wakes its workers with the queue
      // empty.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so a task may call spawn.
    task();
  }
}

}  // namespace shell
