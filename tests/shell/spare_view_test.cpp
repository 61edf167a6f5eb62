// When a spare web view is made and when a window may take it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_clock.hpp"
#include "shell_backend/spare_view.hpp"

namespace {

using shell::SpareKeeper;
using shell::SparePlan;
using namespace std::chrono_literals;

// One event, written as the backend reports it: "loading main",
// "settled main", "gone main", "started", "ready", "taken", "lost", "stop".
void apply(SparePlan& plan, const std::string& event) {
  // An event splits at its first space: "loading rd-1" gives "loading" and "rd-1", while "started"
  // has no space and stays whole.
  const auto space = event.find(' ');
  const std::string what = event.substr(0, space);
  // The npos check is needed because npos + 1 wraps to 0, which would make the whole event its own
  // label.
  const std::string label = space == std::string::npos ? "" : event.substr(space + 1);
  if (what == "loading") return plan.page_loading(label);
  if (what == "settled") return plan.page_settled(label);
  if (what == "gone") return plan.window_gone(label);
  if (what == "started") return plan.spare_started();
  if (what == "ready") return plan.spare_ready();
  if (what == "taken") return plan.spare_taken();
  if (what == "lost") return plan.spare_lost();
  if (what == "stop") return plan.stop();
  // FAIL records the failure and leaves this function alone, so the caller's loop goes on with the
  // next event. It compiles only in a function returning void.
  FAIL() << "unknown event " << event;
}

// Each case replays its events and asks once, at the end. The plan is given no time, so these
// answers rest on state alone; the quiet period is tested through the keeper below.
TEST(SparePlan, MadeOnlyWhileIdleAfterAPageLoaded) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    bool make;
  };
  // Loads are kept by label, not as a running count: "loading main" twice is ended by one "settled
  // main". An empty set of loading windows is not enough either, since "loading main", "gone main"
  // leaves nothing loading but no page has loaded yet.
  const Case cases[] = {
      {"nothing loaded yet", {}, false},
      {"the first page still loading", {"loading main"}, false},
      {"the first page loaded", {"loading main", "settled main"}, true},
      {"another window loading", {"loading main", "settled main", "loading rd-1"}, false},
      {"every window settled", {"loading main", "loading rd-1", "settled rd-1", "settled main"}, true},
      {"a loading window that closed", {"loading main", "settled main", "loading rd-1", "gone rd-1"}, true},
      {"a window closed before any page loaded", {"loading main", "gone main"}, false},
      {"a second report of the same load", {"loading main", "loading main", "settled main"}, true},
      {"a spare on its way", {"loading main", "settled main", "started"}, false},
      {"a spare ready", {"loading main", "settled main", "started", "ready"}, false},
      {"the spare taken", {"loading main", "settled main", "started", "ready", "taken"}, true},
      {"the spare lost", {"loading main", "settled main", "started", "ready", "lost"}, true},
      {"the application ending", {"loading main", "settled main", "stop"}, false},
  };
  for (const Case& c : cases) {
    // A fresh plan per case, so no loading label, spare or loss carries over from the case before.
    SparePlan plan;
    for (const std::string& event : c.events) apply(plan, event);
    EXPECT_EQ(plan.should_make(), c.make) << c.name;
  }
}

TEST(SparePlan, AWindowTakesOnlyASpareWhoseProcessIsUp) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    bool ready;
  };
  // A "settled" with no "loading" before it counts as a loaded page, which keeps these cases
  // short. In the late word case the "ready" comes after "lost", when no spare is starting, and
  // must not make one available.
  const Case cases[] = {
      {"none made", {"settled main"}, false},
      {"still starting", {"settled main", "started"}, false},
      {"up", {"settled main", "started", "ready"}, true},
      {"taken", {"settled main", "started", "ready", "taken"}, false},
      {"lost while starting", {"settled main", "started", "lost"}, false},
      {"lost once up", {"settled main", "started", "ready", "lost"}, false},
      {"a late word from a spare that is gone", {"settled main", "started", "lost", "ready"}, false},
      {"the application ending", {"settled main", "started", "ready", "stop"}, false},
  };
  for (const Case& c : cases) {
    SparePlan plan;
    for (const std::string& event : c.events) apply(plan, event);
    EXPECT_EQ(plan.ready(), c.ready) << c.name;
  }
}

TEST(SparePlan, SparesThatKeepDyingAreGivenUpUntilOneIsTaken) {
  SparePlan plan;
  apply(plan, "settled main");
  for (int i = 0; i < SparePlan::LOSSES_MAX; ++i) {
    // At this point i spares have been lost in a row, so every count below LOSSES_MAX must still
    // allow another try. ASSERT stops at the first wrong one.
    ASSERT_TRUE(plan.should_make()) << "loss " << i;
    apply(plan, "started");
    apply(plan, "lost");
  }
  EXPECT_FALSE(plan.should_make());

  // One that lived long enough to be taken shows the processes can start.
  SparePlan recovered;
  apply(recovered, "settled main");
  // One loss short of the limit. The loss after "taken" brings the total to LOSSES_MAX, so the
  // last check holds only if being taken cleared the earlier losses.
  for (int i = 0; i < SparePlan::LOSSES_MAX - 1; ++i) {
    apply(recovered, "started");
    apply(recovered, "lost");
  }
  apply(recovered, "started");
  apply(recovered, "ready");
  apply(recovered, "taken");
  apply(recovered, "started");
  apply(recovered, "lost");
  EXPECT_TRUE(recovered.should_make());
}

// The keeper on a clock the test moves: "wait N" moves it N ms on; "open x"
// is a window opening (taking the spare when one is ready); the spare's own
// word is "ready" and "lost".
struct Keeper {
  // The clock stands before the keeper because the keeper is built on it and, as members are
  // destroyed in reverse, is gone before the clock is.
  fakes::FakeClock clock;
  int made = 0;
  int taken = 0;
  // Making a spare only counts here. The spare then stays in its starting state until a step says
  // "ready" or "lost". The lambda holds `this`, so a Keeper must stay where it was built.
  SpareKeeper keeper{clock, [this] { ++made; }};

  void run(const std::string& step) {
    const auto space = step.find(' ');
    const std::string what = step.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
    // A spare that falls due within the wait is made during this call, so `made` can be checked
    // right after it.
    if (what == "wait") return clock.advance(std::chrono::milliseconds(std::stoi(arg)));
    if (what == "loading") return keeper.page_loading(arg);
    if (what == "settled") return keeper.page_settled(arg);
    if (what == "gone") return keeper.window_gone(arg);
    if (what == "open") {
      // A true answer means the window got the spare. On false the opening still counts as a load
      // and holds back the next spare until that window settles or goes.
      if (keeper.window_opening(arg)) ++taken;
      return;
    }
    if (what == "ready") return keeper.spare_ready();
    if (what == "lost") return keeper.spare_lost();
    if (what == "stop") return keeper.stop();
    FAIL() << "unknown step " << step;
  }
};

TEST(SpareKeeper, MakesASpareAfterAQuietMomentOnly) {
  static_assert(SparePlan::QUIET_MS == 800, "the steps below count in the quiet period");
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    int made;
    int taken;
  };
  // The waits add up. In "puts it off again" the spare was due at 800, but the load at 500 moves
  // that to 1300 and the steps end at 1000, so none is made; the case after it reaches 1300
  // exactly and gets one. In "another follows" the first is made at 800, taken, and the second
  // made at 1600.
  const Case cases[] = {
      {"not before the quiet period is over", {"loading main", "settled main", "wait 799"}, 0, 0},
      {"once it is over", {"loading main", "settled main", "wait 800"}, 1, 0},
      {"nothing loaded yet", {"wait 5000"}, 0, 0},
      {"not while a page loads", {"loading main", "settled main", "loading rd-1", "wait 5000"}, 0, 0},
      {"a load that starts puts it off again",
       {"settled main", "wait 500", "loading rd-1", "settled rd-1", "wait 500"},
       0,
       0},
      {"counted from the last load", {"settled main", "wait 500", "loading rd-1", "settled rd-1", "wait 800"}, 1, 0},
      {"a window opening puts it off", {"settled main", "wait 700", "open rd-1", "wait 5000"}, 0, 0},
      {"once that window's page is in", {"settled main", "open rd-1", "settled rd-1", "wait 800"}, 1, 0},
      {"a loading window that closed", {"settled main", "loading rd-1", "gone rd-1", "wait 800"}, 1, 0},
      {"one at a time, however long it is quiet", {"settled main", "wait 800", "wait 10000"}, 1, 0},
      {"none more while one is ready", {"settled main", "wait 800", "ready", "wait 10000"}, 1, 0},
      {"the next window takes it, and another follows",
       {"settled main", "wait 800", "ready", "open rd-1", "settled rd-1", "wait 800"},
       2,
       1},
      {"one still starting is not taken", {"settled main", "wait 800", "open rd-1", "settled rd-1", "wait 800"}, 1, 0},
      {"a lost one is made again after a quiet moment", {"settled main", "wait 800", "lost", "wait 799"}, 1, 0},
      {"made again", {"settled main", "wait 800", "lost", "wait 800"}, 2, 0},
      {"the application ending", {"settled main", "wait 400", "stop", "wait 5000", "settled rd-1", "wait 5000"}, 0, 0},
  };
  for (const Case& c : cases) {
    Keeper k;
    for (const std::string& step : c.steps) k.run(step);
    EXPECT_EQ(k.made, c.made) << c.name;
    EXPECT_EQ(k.taken, c.taken) << c.name;
  }
}

TEST(SpareKeeper, GivesUpOnSparesThatKeepDying) {
  Keeper k;
  k.run("settled main");
  for (int i = 0; i < SparePlan::LOSSES_MAX; ++i) {
    // No page event comes between the losses: a loss by itself starts a new quiet period while the
    // plan still allows a try.
    k.run("wait 800");
    k.run("lost");
  }
  EXPECT_EQ(k.made, SparePlan::LOSSES_MAX);
  // Nothing left armed to try again.
  EXPECT_EQ(k.clock.armed(), 0u);
  // A new page load does not clear the losses; in the plan's test above it took a spare being
  // taken.
  k.run("loading rd-1");
  k.run("settled rd-1");
  k.run("wait 10000");
  EXPECT_EQ(k.made, SparePlan::LOSSES_MAX);
}

TEST(SpareKeeper, ASpareLostWhileItStartsIsCountedOnce) {
  // A process that cannot start reports so before `make` returns.
  fakes::FakeClock clock;
  int made = 0;
  // The callback reaches the keeper through this pointer, which is set before the first page
  // settles and so before any spare can be made.
  SpareKeeper* self = nullptr;
  SpareKeeper keeper(clock, [&] {
    ++made;
    self->spare_lost();
  });
  self = &keeper;
  keeper.page_settled("main");
  // One long advance has to run the timers armed along the way as well: each loss starts another
  // 800 ms wait, and 10 s has room for 12 of them.
  clock.advance(10s);
  // A loss counted twice would give up early, with fewer made. A start recorded after `make`
  // returned would hide the loss, and `made` would stay at 1.
  EXPECT_EQ(made, SparePlan::LOSSES_MAX);
  EXPECT_FALSE(keeper.plan().should_make());
}

}  // namespace
