// The words the window's widgets give assistive technology.

#include "shell_backend/accessible_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace a11y = shell::accessible;
using shell::CaptureEnd;
using shell::downloads::State;

TEST(AccessibleNames, DownloadRowSaysWhatAndWhich) {
  struct Case {
    // The functions share one signature, so a table of pointers can run them all on the same file
    // name.
    std::string (*name)(std::string_view);
    const char* expected;
  };
  const std::vector<Case> cases = {
      {a11y::download_row_name, "Download of report.pdf"},
      {a11y::download_progress_name, "Progress of report.pdf"},
      {a11y::download_cancel_name, "Cancel download of report.pdf"},
      {a11y::download_dismiss_name, "Dismiss download of report.pdf"},
      {a11y::download_retry_name, "Try again to download report.pdf"},
      {a11y::download_open_name, "Open report.pdf"},
      {a11y::download_folder_name, "Show report.pdf in folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name("report.pdf"), c.expected);
}

TEST(AccessibleNames, DownloadEnds) {
  struct Case {
    State state;
    const char* reason;
    // No value means nothing is announced, as for a download still running.
    std::optional<std::string> said;
    // The row text is made from the reason alone, not the state, so the running, done and
    // cancelled cases expect a plain "Failed" for their empty reason.
    std::string row;
  };
  const std::vector<Case> cases = {
      {State::Running, "", std::nullopt, "Failed"},
      {State::Done, "", "Download of a.zip complete", "Failed"},
      {State::Cancelled, "", "Download of a.zip cancelled", "Failed"},
      {State::Failed, "Connection terminated unexpectedly",
       "Download of a.zip failed: Connection terminated unexpectedly", "Failed: Connection terminated unexpectedly"},
      {State::Failed, "", "Download of a.zip failed", "Failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a11y::download_ended_announcement("a.zip", c.state, c.reason), c.said) << c.reason;
    EXPECT_EQ(a11y::failed_row_text(c.reason), c.row);
  }
  // The reason follows after a colon; with an empty one the colon goes too, leaving just the name.
  EXPECT_EQ(a11y::failed_body("a.zip", "Disk full"), "a.zip: Disk full");
  EXPECT_EQ(a11y::failed_body("a.zip", ""), "a.zip");
}

TEST(AccessibleNames, Capture) {
  const std::string said = a11y::capture_announcement();
  // Only the parts that matter are looked for, so the rest of the sentence can change without
  // breaking the test.
  EXPECT_NE(said.find("Alt+Tab"), std::string::npos) << said;
  EXPECT_NE(said.find(shell::CAPTURE_NOTICE), std::string::npos) << said;
  // Gone from the window anyway: nothing to say there.
  EXPECT_EQ(a11y::release_announcement(CaptureEnd::FocusLost), std::nullopt);
  EXPECT_EQ(a11y::release_announcement(CaptureEnd::Minimised), std::nullopt);
  // These ends leave the window in place, so the user has to hear that keys work locally again, in
  // the same words whichever end it was.
  for (CaptureEnd end : {CaptureEnd::ByUser, CaptureEnd::Dialog, CaptureEnd::NotServerPage, CaptureEnd::GrabLost})
    EXPECT_EQ(a11y::release_announcement(end), "Keyboard released: keys go to this computer again.");
}

TEST(AccessibleNames, Sizes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // Units step by 1000, with one decimal from kB up. The unit is chosen after rounding: 999'949 is
  // 999.9 kB, but 999'960 would round to 1000.0 kB and so becomes 1.0 MB. The largest value checks
  // that nothing overflows on the way to EB.
  const std::vector<Case> cases = {
      {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},
      {1000, "1.0 kB"},        {1500, "1.5 kB"},       {999'949, "999.9 kB"},
      {999'960, "1.0 MB"},     {12'345'678, "12.3 MB"}, {1'000'000'000, "1.0 GB"},
      {UINT64_MAX, "18.4 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(a11y::size_text(c.bytes), c.text) << c.bytes;
}

TEST(AccessibleNames, TimeLeft) {
  struct Case {
    const char* why;
    std::uint64_t received, total;
    double elapsed;
    std::optional<std::uint64_t> left;
  };
  // The estimate is the remaining bytes at the average speed so far, rounded up: 30 of 100 in 1 s
  // leaves 70 / 30 = 2.33, so 3 s. A zero total, amount or time gives no estimate, nor does more
  // received than announced; a finished download gives 0, not nothing.
  const std::vector<Case> cases = {
      {"half in 10 s: 10 s more", 50, 100, 10.0, 10},
      {"rounded up", 30, 100, 1.0, 3},
      {"all there", 100, 100, 5.0, 0},
      {"no total", 50, 0, 10.0, std::nullopt},
      {"nothing yet", 0, 100, 10.0, std::nullopt},
      {"no time passed", 50, 100, 0.0, std::nullopt},
      {"more than announced", 150, 100, 1.0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(a11y::seconds_left(c.received, c.total, c.elapsed), c.left) << c.why;

  // Minutes and hours round up too: 61 s is 2 min and 7201 s is 3 h. The unit goes by the seconds
  // before rounding, so 3599 s reads 60 min and not 1 h.
  const std::vector<std::pair<std::uint64_t, const char*>> texts = {
      {0, "0 s left"}, {59, "59 s left"}, {60, "1 min left"}, {61, "2 min left"},
      {3599, "60 min left"}, {3600, "1 h left"}, {7201, "3 h left"},
  };
  for (const auto& [seconds, text] : texts) EXPECT_EQ(a11y::time_left_text(seconds), text) << seconds;
}

TEST(AccessibleNames, RunningAmount) {
  EXPECT_EQ(a11y::running_amount_text(1'200'000, 3'400'000, 5), "1.2 MB of 3.4 MB, 5 s left");
  EXPECT_EQ(a11y::running_amount_text(1'200'000, 3'400'000, std::nullopt), "1.2 MB of 3.4 MB");
  // Without a total there is nothing to measure against, so the time left is dropped even when one
  // is passed in.
  EXPECT_EQ(a11y::running_amount_text(1'200'000, 0, 5), "1.2 MB");
}

TEST(AccessibleNames, F6CyclesTheWindowsParts) {
  using P = a11y::WindowPart;
  // The order of the list is the order F6 walks through.
  const std::vector<P> all = {P::HangBar, P::FindBar, P::Page, P::Downloads};
  const std::vector<P> page_and_strip = {P::Page, P::Downloads};
  const std::vector<P> page = {P::Page};
  struct Case {
    const char* why;
    // Points at one of the lists above, which have to outlive the table.
    const std::vector<P>* shown;
    // May name a part missing from the shown list, or no part at all. Going forwards then starts
    // at the first part shown, and going backwards from a missing part starts at the last.
    std::optional<P> current;
    bool backwards;
    std::optional<P> next;
  };
  const std::vector<Case> cases = {
      {"on to the next part", &all, P::FindBar, false, P::Page},
      {"round past the last", &all, P::Downloads, false, P::HangBar},
      {"back to the one before", &all, P::Page, true, P::FindBar},
      {"back round past the first", &all, P::HangBar, true, P::Downloads},
      {"from a part gone from view: the first", &page_and_strip, P::FindBar, false, P::Page},
      {"from a part gone from view, backwards: the last", &page_and_strip, P::FindBar, true, P::Downloads},
      {"from no part at all", &page_and_strip, std::nullopt, false, P::Page},
      {"the page alone stays the page", &page, P::Page, false, P::Page},
  };
  for (const Case& c : cases) EXPECT_EQ(a11y::next_part(*c.shown, c.current, c.backwards), c.next) << c.why;
  // With nothing shown there is no part to go to, even though a current one is given.
  EXPECT_EQ(a11y::next_part({}, P::Page, false), std::nullopt);
}

}  // namespace
