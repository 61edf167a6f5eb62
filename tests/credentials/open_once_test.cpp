// The shared connection's opening policy: one open for everyone, no lock held
// while it runs, waiters take its outcome, a thread that may not wait opens
// its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "open_once.hpp"

namespace {

struct Handle {
  int id = 0;
  explicit operator bool() const noexcept { return id != 0; }
};

using Shared = credentials::secret_service::OpenOnce<Handle, std::string>;
using Opened = std::expected<Handle, std::string>;

auto opens_as(int id, std::atomic<int>& calls) {
  return [id, &calls]() -> Opened {
    ++calls;
    return Handle{id};
  };
}

TEST(OpenOnce, OpensOnceAndSharesUntilTaken) {
  Shared shared;
  std::atomic<int> calls = 0;
  auto first = shared.get(true, opens_as(1, calls));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->handle.id, 1);
  EXPECT_FALSE(first->reused);
  for (bool may_wait : {true, false}) {
    auto again = shared.get(may_wait, opens_as(2, calls));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle.id, 1);
    EXPECT_TRUE(again->reused);
  }
  EXPECT_EQ(calls, 1);

  // Only the handle that is still the shared one is given up.
  EXPECT_FALSE(shared.take_if([](const Handle& h) { return h.id == 7; }));
  auto taken = shared.take_if([](const Handle& h) { return h.id == 1; });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, 1);
  EXPECT_EQ(shared.get(true, opens_as(3, calls))->handle.id, 3);
  EXPECT_EQ(shared.take().id, 3);
  EXPECT_FALSE(shared.take());
}

TEST(OpenOnce, AFailedOpenIsNotKept) {
  Shared shared;
  auto failed = shared.get(true, []() -> Opened { return std::unexpected("no service"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no service");
  std::atomic<int> calls = 0;
  EXPECT_EQ(shared.get(true, opens_as(1, calls))->handle.id, 1);
  EXPECT_EQ(calls, 1);
}

// An open that runs until the test lets it finish.
struct HeldOpen {
  std::promise<void> entered;
  std::promise<Opened> outcome;
  std::shared_future<Opened> result = outcome.get_future().share();
  Opened operator()() {
    entered.set_value();
    return result.get();
  }
};

TEST(OpenOnce, AThreadThatMayNotWaitOpensItsOwnWhileAnotherOpens) {
  Shared shared;
  HeldOpen held;
  auto entered = held.entered.get_future();
  auto slow = std::async(std::launch::async, [&] { return shared.get(true, std::ref(held)); });
  entered.wait();

  // Returns while the other open is still held: nothing waited for it.
  std::atomic<int> calls = 0;
  auto own = shared.get(false, opens_as(2, calls));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->handle.id, 2);
  EXPECT_FALSE(own->reused);

  held.outcome.set_value(Handle{1});
  auto first = slow.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->handle.id, 1);  // its own handle for this call
  // The handle that was ready first is the shared one.
  EXPECT_EQ(shared.get(true, opens_as(3, calls))->handle.id, 2);
  EXPECT_EQ(calls, 1);
}

TEST(OpenOnce, WaitersTakeTheOutcomeOfTheOpenInProgress) {
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "open succeeds" : "open fails");
    Shared shared;
    HeldOpen held;
    auto entered = held.entered.get_future();
    auto opener = std::async(std::launch::async, [&] { return shared.get(true, std::ref(held)); });
    entered.wait();

    std::atomic<int> calls = 0;
    auto waiter = std::async(std::launch::async, [&] { return shared.get(true, opens_as(9, calls)); });
    // Give the waiter time to block on the open in progress (if it comes
    // later, it finds the outcome all the same).
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    held.outcome.set_value(succeeds ? Opened(Handle{1}) : Opened(std::unexpected("timed out")));

    auto waited = waiter.get();
    EXPECT_EQ(calls, 0);
    if (succeeds) {
      ASSERT_TRUE(waited);
      EXPECT_EQ(waited->handle.id, 1);
    } else {
      ASSERT_FALSE(waited);
      EXPECT_EQ(waited.error(), "timed out");
    }
    EXPECT_EQ(static_cast<bool>(opener.get()), succeeds);
  }
}

}  // namespace
