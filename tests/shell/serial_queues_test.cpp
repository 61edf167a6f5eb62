// Ordered queues on a task runtime: one queue's tasks never overlap and keep
// their order; different queues run side by side.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_core/serial_queues.hpp"

namespace {

TEST(SerialQueues, OneQueueInOrderOthersBesideIt) {
  std::vector<std::thread> threads;
  std::mutex threads_mutex;
  shell::SerialQueues queues([&](std::function<void()> task) {
    std::lock_guard lock(threads_mutex);
    threads.emplace_back(std::move(task));
  });

  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> other_ran;

  // The first task of "a" blocks until the other queue has run: "b" must not
  // wait behind "a".
  queues.post("a", [&] {
    released.wait();
    std::lock_guard lock(mutex);
    order.push_back(0);
  });
  for (int i = 1; i < 50; ++i) {
    queues.post("a", [&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
    });
  }
  queues.post("b", [&] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();

  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lock(threads_mutex);
      batch.swap(threads);
    }
    if (batch.empty()) break;
    for (auto& t : batch) t.join();
  }
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(overlapped);
}

}  // namespace
