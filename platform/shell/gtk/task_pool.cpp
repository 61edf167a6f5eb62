/*
 * Runs tasks on detached threads that start with the first spawn and take work from one queue in
 * the order it was added; mutex_ guards the queue and the started flag.
 */
#include "task_pool.hpp"

#include <pthread.h>

#include <string>

namespace shell::gtk {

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
    std::thread worker([this] { work(); });
    const std::string name = "qx-task-" + std::to_string(i);
    pthread_setname_np(worker.native_handle(), name.c_str());
    // The workers loop without end and keep using this pool, so it has to live as long as the
    // process.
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
    // Run outside the lock, so a long task holds up neither spawn nor the other workers, and a
    // task may itself call spawn.
    task();
  }
}

}  // namespace shell::gtk
