// The compiled-in context is built on its own named thread with an 8 MiB
// stack, and a panic there aborts the process in the standard form.

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "context_thread.hpp"
#include "shell/panic.hpp"

namespace {

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  shell::Context context = app::build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    other_thread = !pthread_equal(caller, pthread_self());
    shell::Context c;
    c.config.identity.identifier = "built";
    return c;
  });
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "qx-context");
  EXPECT_EQ(context.config.identity.identifier, "built");
}

TEST(ContextThreadDeathTest, APanicWhileBuildingAborts) {
  EXPECT_EXIT(app::build_context_on_thread([]() -> shell::Context { shell::panic("bad window-label pattern"); }),
              testing::KilledBySignal(SIGABRT), "thread 'qx-context' panicked at .*:[0-9]+:[0-9]+:\nbad window-label pattern");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedPanics) {
  // A stack larger than the address space can hold cannot be had.
  EXPECT_EXIT(app::build_context_on_thread([] { return shell::Context{}; }, std::size_t{1} << 62),
              testing::KilledBySignal(SIGABRT), "unable to create thread with 8MiB stack: ");
}

}  // namespace
