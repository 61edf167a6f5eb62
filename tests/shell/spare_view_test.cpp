// When a spare web view is made and when a window may take it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_backend/spare_view.hpp"

namespace {

using shell::SparePlan;

// One event, written as the backend reports it: "loading main",
// "settled main", "gone main", "started", "ready", "taken", "lost", "stop".
void apply(SparePlan& plan, const std::string& event) {
  // Splits at the first space. An event about the spare itself has none: find() gives npos,
  // substr(0, npos) is then the whole word, and the label stays empty.
  const auto space = event.find(' ');
  const std::string what = event.substr(0, space);
  const std::string label = space == std::string::npos ? "" : event.substr(space + 1);
  // Every known event returns at once, so only an unknown word gets as far as the failure at the
  // end.
  if (what == "loading") return plan.page_loading(label);
  if (what == "settled") return plan.page_settled(label);
  if (what == "gone") return plan.window_gone(label);
  if (what == "started") return plan.spare_started();
  if (what == "ready") return plan.spare_ready();
  if (what == "taken") return plan.spare_taken();
  if (what == "lost") return plan.spare_lost();
  if (what == "stop") return plan.stop();
  // Catches a misspelt event in a table. FAIL() returns from this function only, so the calling
  // test still goes on with the next event.
  FAIL() << "unknown event " << event;
}

TEST(SparePlan, MadeOnlyWhileIdleAfterAPageLoaded) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    bool make;
  };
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
  // A new plan for each row, with should_make() asked only after the last event. The rows are
  // whole histories: after "loading rd-1" the answer is no, and "gone rd-1" turns it back to yes.
  for (const Case& c : cases) {
    SparePlan plan;
    for (const std::string& event : c.events) apply(plan, event);
    // The row's name is printed because all rows share this one line.
    EXPECT_EQ(plan.should_make(), c.make) << c.name;
  }
}

TEST(SparePlan, AWindowTakesOnlyASpareWhoseProcessIsUp) {
  // These rows leave out "loading main", so a plan must also accept a page that settles without
  // having been reported as loading.
  struct Case {
    const char* name;
    std::vector<std::string> events;
    bool ready;
  };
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
    // A spare that was started is not yet one to take; that needs "ready" as well. "ready" after
    // "lost" must not count either, or a window would be given a view that no longer exists.
    EXPECT_EQ(plan.ready(), c.ready) << c.name;
  }
}

TEST(SparePlan, SparesThatKeepDyingAreGivenUpUntilOneIsTaken) {
  SparePlan plan;
  // One settled page and no other events from windows, so from here on only the spares' own fate
  // can change the answer.
  apply(plan, "settled main");
  for (int i = 0; i < SparePlan::LOSSES_MAX; ++i) {
    // Asked before each loss: a spare is still wanted after up to LOSSES_MAX - 1 losses in a row,
    // and the refusal comes with the last one.
    ASSERT_TRUE(plan.should_make()) << "loss " << i;
    apply(plan, "started");
    apply(plan, "lost");
  }
  EXPECT_FALSE(plan.should_make());

  // One that lived long enough to be taken shows the processes can start.
  SparePlan recovered;
  apply(recovered, "settled main");
  // Stops one loss short of giving up, so that the next loss would be the deciding one if the
  // count were kept.
  for (int i = 0; i < SparePlan::LOSSES_MAX - 1; ++i) {
    apply(recovered, "started");
    apply(recovered, "lost");
  }
  apply(recovered, "started");
  apply(recovered, "ready");
  // Taking the spare has to clear the count. Without that, the loss below would bring the total to
  // LOSSES_MAX and the final expectation would fail.
  apply(recovered, "taken");
  apply(recovered, "started");
  apply(recovered, "lost");
  EXPECT_TRUE(recovered.should_make());
}

}  // namespace
