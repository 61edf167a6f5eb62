#include "shell_backend/task_pool.hpp"


#include <string>

#include "threads/current_thread.hpp"

namespace shell {

TaskPool::TaskPool(unsigned workers) : workers_(workers == 0 ? 1 : workers) {}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) start_locked();
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskPool::start_locked() {
  started_ = true;
  for (unsigned i = 0; i < workers_; ++i) {
    std::thread worker([this, name = "qx-task-" + std::to_string(i)] {
      threads::set_current_thread_name(name);
      work();
    });
    worker.detach();
  }
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace shell
