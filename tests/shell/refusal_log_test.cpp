// What the log gets of a window's refusals: a page that asks thousands of
// times leaves a few lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_backend/refusal_log.hpp"

namespace {

using shell::RefusalLog;
using Lines = std::vector<std::string>;
using std::chrono::seconds;

const RefusalLog::Time T0{};

TEST(RefusalLog, RepeatsCollapseIntoOneLineWithACount) {
  RefusalLog log;
  EXPECT_EQ(log.refused("main", "refused a", T0), Lines{"refused a"});
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(log.refused("main", "refused a", T0 + seconds(1)).empty());
  // Another window keeps its own count.
  EXPECT_EQ(log.refused("rd-1", "refused a", T0 + seconds(1)), Lines{"refused a"});
  EXPECT_EQ(log.refused("main", "refused b", T0 + seconds(2)),
            (Lines{"the same again 5000 more times: refused a", "refused b"}));
  EXPECT_EQ(log.refused("main", "refused b", T0 + seconds(3)), Lines{});
  EXPECT_EQ(log.closed("main"), Lines{"the same again 1 more time: refused b"});
  EXPECT_EQ(log.closed("main"), Lines{});
}

TEST(RefusalLog, EachWindowWritesAFewLinesAMinute) {
  RefusalLog log;
  Lines written;
  for (int i = 0; i < 1000; ++i) {
    for (std::string& line : log.refused("main", "refused " + std::to_string(i), T0 + seconds(i % 50)))
      written.push_back(std::move(line));
  }
  ASSERT_EQ(written.size(), shell::REFUSAL_LINES);
  EXPECT_EQ(written.back(), "refused " + std::to_string(shell::REFUSAL_LINES - 1));
  // A minute on: what was kept back is told, and the next line written.
  EXPECT_EQ(log.refused("main", "refused again", T0 + shell::REFUSAL_PERIOD),
            (Lines{"990 more refusals in window main not logged", "refused again"}));
  // The same refusal a minute later is written again.
  EXPECT_EQ(log.refused("main", "refused again", T0 + 2 * shell::REFUSAL_PERIOD), Lines{"refused again"});
}

}  // namespace
