// Which key presses come back from the page, and when the window gives one
// back to the web view rather than to the widget with the focus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_backend/page_key_returns.hpp"

namespace {

using shell::PageKeyPress;
using shell::PageKeyReturns;

// Presses as X11 stamps them (the numbers mean nothing here).
constexpr PageKeyPress CTRL{1000, 37, 0xffe3};
constexpr PageKeyPress KEY_A{1010, 38, 0x61};
constexpr PageKeyPress KEY_B{1020, 56, 0x62};
// Another press of the same key, and another key in the same millisecond.
constexpr PageKeyPress KEY_A_AGAIN{1030, 38, 0x61};
constexpr PageKeyPress KEY_B_WITH_A{1010, 56, 0x62};
constexpr PageKeyPress KEY_K{1040, 45, 0x6b};

// At the view: at_view's answer. At the window: misses_view's answer, with
// the view focused or not.
enum class At { View, WindowViewFocused, WindowElsewhere };
struct Step {
  At at;
  PageKeyPress press;
  bool expected;
};

TEST(PageKeyReturns, ReturningPressesMissTheViewOnlyWhenTheFocusMoved) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a press the page left comes back to the focused view the usual way",
       {{At::View, CTRL, false}, {At::WindowViewFocused, CTRL, false}, {At::View, CTRL, true}}},
      // Ctrl went to the page, F opened the find bar before the page
      // answered: the returning Ctrl is the view's, once.
      {"the focus moved before the page answered",
       {{At::View, CTRL, false},
        {At::WindowElsewhere, KEY_A, false},
        {At::WindowElsewhere, CTRL, true},
        {At::View, CTRL, true},
        {At::WindowElsewhere, CTRL, false},
        {At::View, KEY_K, false}}},
      {"keys typed into another widget were never the page's",
       {{At::WindowElsewhere, KEY_A, false}, {At::WindowElsewhere, KEY_B, false}}},
      {"a press the page used never comes back; a later one's return forgets it",
       {{At::View, KEY_A, false},
        {At::View, KEY_B, false},
        {At::View, KEY_B, true},
        {At::WindowElsewhere, KEY_A, false}}},
      {"presses are told apart by time and key",
       {{At::View, KEY_A, false},
        {At::WindowElsewhere, KEY_A_AGAIN, false},
        {At::WindowElsewhere, KEY_B_WITH_A, false},
        {At::View, KEY_A_AGAIN, false},
        {At::View, KEY_A_AGAIN, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageKeyReturns returns;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      const bool got = step.at == At::View ? returns.at_view(step.press)
                                           : returns.misses_view(step.press, step.at == At::WindowViewFocused);
      EXPECT_EQ(got, step.expected);
    }
  }
}

TEST(PageKeyReturns, ForgetsTheOldestOfManyUnansweredPresses) {
  PageKeyReturns returns;
  auto press = [](std::uint32_t n) { return PageKeyPress{n, 38, 0x61}; };
  for (std::uint32_t n = 0; n <= shell::PAGE_KEYS_KEPT; ++n) EXPECT_FALSE(returns.at_view(press(n)));
  EXPECT_FALSE(returns.misses_view(press(0), false));
  EXPECT_TRUE(returns.misses_view(press(1), false));
  EXPECT_TRUE(returns.misses_view(press(shell::PAGE_KEYS_KEPT), false));
}

}  // namespace

namespace {

// A key the page hands back reaches the window a second time: only its
// first pass is the user's press (one pop-up per key press).
TEST(PageKeyReturns, OnlyTheFirstPassOfAPressIsNew) {
  PageKeyReturns returns;
  EXPECT_FALSE(returns.returning(KEY_A));  // the window sees it before the view
  EXPECT_FALSE(returns.at_view(KEY_A));
  EXPECT_TRUE(returns.returning(KEY_A));  // back from the page
  EXPECT_TRUE(returns.at_view(KEY_A));
  EXPECT_FALSE(returns.returning(KEY_A_AGAIN));
}

}  // namespace
