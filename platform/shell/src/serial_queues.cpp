/*
 * Runs the tasks of one named queue one after another in the order posted, while different queues
 * may run side by side on whatever `spawn_` provides. An entry in `queues_` means that a drain for
 * that name is running or about to start.
 */
#include "shell_core/serial_queues.hpp"

#include <utility>

namespace shell {

SerialQueues::SerialQueues(Spawn spawn) : spawn_(std::move(spawn)) {}

void SerialQueues::post(std::string_view queue, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(queue);
    if (it != queues_.end()) {
      // A worker is draining this queue; it takes the task in turn.
      it->second.push_back(std::move(task));
      return;
    }
    queues_.emplace(std::string(queue), std::deque<std::function<void()>>{}).first->second.push_back(std::move(task));
  }
  // Called with the mutex released, since drain takes it too and may run at once inside spawn_.
  spawn_([this, name = std::string(queue)] { drain(name); });
}

void SerialQueues::drain(const std::string& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      auto it = queues_.find(queue);
      if (it == queues_.end()) return;
      if (it->second.empty()) {
        // Emptiness is checked and the entry erased under one lock, so a post either reaches this
        // worker or starts a new one.
        queues_.erase(it);
        return;
      }
      task = std::move(it->second.front());
      it->second.pop_front();
    }
    // Runs unlocked, so a task may itself post, even to its own queue.
    task();
  }
}

}  // namespace shell
