#pragma once
// Tasks that must run one after another, per named queue, on the task
// runtime's workers: the calls of one window run in the order the page made
// them, while windows never wait for each other. Thread-safe; a queue exists
// only while it has work.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace shell {

class SerialQueues {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  explicit SerialQueues(Spawn spawn);
  SerialQueues(const SerialQueues&) = delete;
  SerialQueues& operator=(const SerialQueues&) = delete;

  // Runs `task` after every task posted to `queue` before it. Any thread.
  void post(std::string_view queue, std::function<void()> task);

 private:
  void drain(const std::string& queue);

  Spawn spawn_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::function<void()>>, std::less<>> queues_;
};

}  // namespace shell
