// Posting to the main loop on GLib's default main context alone (no GTK,
// no display): posted work always waits for the main loop, in the order it
// was posted, and runs on the thread that runs the loop.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main_loop.hpp"

namespace {

using shell::gtk::post_to_main;

// Runs the default main context until `done()` holds, or fails the test
// after a few seconds.
template <class Done>
void iterate_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the main loop never got there";
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Dispatches whatever is ready now, without waiting for more.
void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class MainLoop : public testing::Test {
 protected:
  void SetUp() override {
    drain();
  }
};

TEST_F(MainLoop, PostedFromTheMainThreadRunsAfterTheCallerReturnsInOrder) {
  std::vector<std::string> log;
  auto caller = [&] {
    post_to_main([&] {
      log.push_back("first");
      // Posted while a posted function runs: after this one, behind "second".
      post_to_main([&] { log.push_back("nested"); });
      log.push_back("first done");
    });
    post_to_main([&] { log.push_back("second"); });
    log.push_back("caller done");
  };
  caller();
  EXPECT_EQ(log, std::vector<std::string>{"caller done"});
  iterate_until([&] { return log.size() == 5; });
  EXPECT_EQ(log, (std::vector<std::string>{"caller done", "first", "first done", "second", "nested"}));
}

TEST_F(MainLoop, PostedFromAWorkerRunsOnTheMainThread) {
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    post_to_main([&] {
      ran_on = std::this_thread::get_id();
      done = true;
    });
  });
  iterate_until([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(ran_on, main);
}

TEST_F(MainLoop, APostedFunctionIsDestroyedOnceItHasRun) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  post_to_main([token = std::move(token)] { ++*token; });
  EXPECT_FALSE(watch.expired());
  drain();
  EXPECT_TRUE(watch.expired());
}

}  // namespace

namespace {

using shell::gtk::start_main_timer;

TEST(MainTimer, RunsOnceAfterItsDelayAndNotBefore) {
  int runs = 0;
  shell::Timer timer = start_main_timer(std::chrono::milliseconds(20), [&] { ++runs; });
  drain();
  EXPECT_EQ(runs, 0) << "ran before its delay";
  iterate_until([&] { return runs == 1; });
  // A timeout that has run is gone: letting go of its handle later is harmless.
  timer.reset();
  drain();
  EXPECT_EQ(runs, 1);
}

TEST(MainTimer, LettingGoOfTheHandleCancelsItAndFreesItsWork) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool other_ran = false;
  {
    shell::Timer timer = start_main_timer(std::chrono::milliseconds(0), [token = std::move(token)] { ++*token; });
  }
  EXPECT_TRUE(watch.expired());
  shell::Timer later = start_main_timer(std::chrono::milliseconds(0), [&] { other_ran = true; });
  iterate_until([&] { return other_ran; });
}

TEST(MainTimer, ItsWorkMayReplaceItsOwnHandle) {
  shell::Timer timer;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    if (runs < 3) timer = start_main_timer(std::chrono::milliseconds(0), again);
  };
  timer = start_main_timer(std::chrono::milliseconds(0), again);
  iterate_until([&] { return runs == 3; });
  timer.reset();
}

}  // namespace
