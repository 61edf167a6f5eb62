// When a session window captures the keyboard, gives it back, shows its
// notice, and which keys it hands back as released.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fake_clock.hpp"
#include "shell_backend/keyboard_capture.hpp"

namespace {

using shell::CaptureChange;
using shell::CaptureEnd;
using shell::CapturedKey;
using shell::KeyboardCapture;
using shell::KeyRole;
using Kind = CaptureChange::Kind;

// Physical keys, as X11 numbers them (the numbers mean nothing here).
constexpr CapturedKey CTRL{37, 0xffe3, KeyRole::Control};
// It has the same role as CTRL but is another physical key, so the tests can show that the chord
// goes by role and accepts either Ctrl.
constexpr CapturedKey CTRL_R{105, 0xffe4, KeyRole::Control};
constexpr CapturedKey ALT{64, 0xffe9, KeyRole::Alt};
// Shift has no role of its own in the chord: as KeyRole::Other it spoils Ctrl+Alt just as a letter
// key does.
constexpr CapturedKey SHIFT{50, 0xffe1, KeyRole::Other};
constexpr CapturedKey TAB{23, 0xff09, KeyRole::Other};
constexpr CapturedKey DEL{119, 0xffff, KeyRole::Other};
constexpr CapturedKey KEY_A{38, 0x61, KeyRole::Other};

enum class Event { Focus, Blur, Minimise, Restore, DialogOpen, DialogClose, Server, Foreign, Click, GrabLost, Present };

CaptureChange apply(KeyboardCapture& capture, Event event) {
  switch (event) {
    case Event::Focus:
      return capture.focus(true);
    case Event::Blur:
      return capture.focus(false);
    case Event::Minimise:
      return capture.minimised(true);
    case Event::Restore:
      return capture.minimised(false);
    case Event::DialogOpen:
      return capture.dialog(true);
    case Event::DialogClose:
      return capture.dialog(false);
    case Event::Server:
      return capture.server_page(true);
    case Event::Foreign:
      return capture.server_page(false);
    case Event::Click:
      return capture.page_clicked();
    case Event::GrabLost:
      return capture.grab_lost();
    case Event::Present:
      capture.presented();
      return {};
  }
  return {};
}

// A press of every key in order, then their releases in reverse.
CaptureChange chord(KeyboardCapture& capture, const std::vector<CapturedKey>& keys) {
  // Pressing the chord's keys must change nothing, since the capture ends on a release.
  for (const CapturedKey& k : keys) EXPECT_EQ(capture.key(k, true).kind, Kind::None);
  CaptureChange last;
  // Only the change from the last release is returned. For {CTRL, ALT}, Alt goes up first and Ctrl
  // last, and it is Ctrl's release that leaves neither key down and ends the capture.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) last = capture.key(*it, false);
  return last;
}

// The verdict comes before the focus because both are needed, and the second to arrive is the one
// that captures. This first capture also uses up the notice, which matters to a test that checks
// show_notice.
KeyboardCapture captured_window() {
  KeyboardCapture capture("rd-17");
  capture.server_page(true);
  EXPECT_EQ(capture.focus(true).kind, Kind::Capture);
  return capture;
}

// The label must begin with "rd-": "rd" lacks the hyphen, and "xrd-1" has it in the wrong place.
TEST(KeyboardCapture, OnlySessionWindowsCapture) {
  struct Case {
    std::string label;
    bool captures;
  } cases[] = {{"rd-17", true},    {"rd-x", true},      {"main", false},   {"dashboard", false},
               {"recent", false},  {"popup:1", false},  {"rd", false},     {"xrd-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyboardCapture capture(c.label);
    // With the verdict and the focus both given, the label is the only thing left that can prevent
    // the capture.
    capture.server_page(true);
    const CaptureChange change = capture.focus(true);
    EXPECT_EQ(change.kind, c.captures ? Kind::Capture : Kind::None);
    EXPECT_EQ(capture.captured(), c.captures);
  }
}

// Capture needs the focus, the server's page, a window that is not minimised and no open dialog,
// in whatever order these come about. Dialogs are counted, so closing one of two keeps the
// keyboard free, and a close without an open must not upset the count. A lost grab also blocks
// capture until a click, but only if the keyboard was captured when it was lost.
TEST(KeyboardCapture, CapturesWhileFocusedOnTheServersPageAlone) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    bool captured;
    // What the last event did.
    Kind last;
    // This is compared only for rows that end in a release, each of which names its own reason, so
    // the default is never checked.
    CaptureEnd reason = CaptureEnd::ByUser;
  } cases[] = {
      {"focused, then the verdict", {Event::Focus, Event::Server}, true, Kind::Capture},
      {"verdict, then the focus", {Event::Server, Event::Focus}, true, Kind::Capture},
      {"focused on a foreign page", {Event::Foreign, Event::Focus}, false, Kind::None},
      {"verdict without the focus", {Event::Server}, false, Kind::None},
      {"focus lost", {Event::Server, Event::Focus, Event::Blur}, false, Kind::Release, CaptureEnd::FocusLost},
      {"focus back", {Event::Server, Event::Focus, Event::Blur, Event::Focus}, true, Kind::Capture},
      {"minimised", {Event::Server, Event::Focus, Event::Minimise}, false, Kind::Release, CaptureEnd::Minimised},
      {"back from minimised", {Event::Server, Event::Focus, Event::Minimise, Event::Restore}, true, Kind::Capture},
      {"a dialog opened", {Event::Server, Event::Focus, Event::DialogOpen}, false, Kind::Release,
       CaptureEnd::Dialog},
      {"the dialog closed", {Event::Server, Event::Focus, Event::DialogOpen, Event::DialogClose}, true,
       Kind::Capture},
      {"one of two dialogs closed",
       {Event::Server, Event::Focus, Event::DialogOpen, Event::DialogOpen, Event::DialogClose}, false, Kind::None},
      {"a dialog closed that was never counted", {Event::Server, Event::DialogClose, Event::Focus}, true,
       Kind::Capture},
      {"navigated to a foreign page", {Event::Server, Event::Focus, Event::Foreign}, false, Kind::Release,
       CaptureEnd::NotServerPage},
      {"back on the server's page", {Event::Server, Event::Focus, Event::Foreign, Event::Server}, true,
       Kind::Capture},
      {"a click while captured", {Event::Server, Event::Focus, Event::Click}, true, Kind::None},
      {"a click on a foreign page", {Event::Foreign, Event::Focus, Event::Click}, false, Kind::None},
      {"grab lost", {Event::Server, Event::Focus, Event::GrabLost}, false, Kind::Release, CaptureEnd::GrabLost},
      {"grab lost, verdict again", {Event::Server, Event::Focus, Event::GrabLost, Event::Server}, false, Kind::None},
      {"grab lost, then a click", {Event::Server, Event::Focus, Event::GrabLost, Event::Click}, true, Kind::Capture},
      {"grab lost while free", {Event::Foreign, Event::Focus, Event::GrabLost, Event::Server}, true,
       Kind::Capture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCapture capture("rd-1");
    CaptureChange last;
    // Earlier results are overwritten on purpose: the table describes the last event's effect, and
    // captured() shows the state that the whole sequence led to.
    for (Event e : c.events) last = apply(capture, e);
    EXPECT_EQ(capture.captured(), c.captured);
    EXPECT_EQ(last.kind, c.last);
    if (last.kind == Kind::Release) EXPECT_EQ(last.reason, c.reason);
  }
}

// The chord counts only if Ctrl and Alt were down together and no other key was down at any time
// from the first press to the last release. A Shift pressed earlier spoils it even when let go
// before Alt goes down. Repeated presses of a held key change nothing, and letting go of Ctrl and
// pressing it again while Alt is down does not spoil it.
TEST(KeyboardCapture, TheChordReleasesWhenBothGoWithNoOtherKey) {
  struct Case {
    std::string name;
    // The flag is true for a press and false for a release.
    std::vector<std::pair<CapturedKey, bool>> keys;
    bool released;
  } cases[] = {
      {"ctrl then alt", {{CTRL, true}, {ALT, true}, {ALT, false}, {CTRL, false}}, true},
      {"alt then ctrl, let go in the same order", {{ALT, true}, {CTRL, true}, {ALT, false}, {CTRL, false}}, true},
      {"right ctrl", {{CTRL_R, true}, {ALT, true}, {CTRL_R, false}, {ALT, false}}, true},
      {"auto-repeat while held",
       {{CTRL, true}, {CTRL, true}, {ALT, true}, {ALT, true}, {ALT, false}, {CTRL, false}}, true},
      {"ctrl let go and pressed again",
       {{CTRL, true}, {ALT, true}, {CTRL, false}, {CTRL, true}, {CTRL, false}, {ALT, false}}, true},
      {"ctrl+alt+delete", {{CTRL, true}, {ALT, true}, {DEL, true}, {DEL, false}, {ALT, false}, {CTRL, false}},
       false},
      {"a key pressed and let go in between",
       {{CTRL, true}, {KEY_A, true}, {KEY_A, false}, {ALT, true}, {ALT, false}, {CTRL, false}}, false},
      {"shift held before", {{SHIFT, true}, {CTRL, true}, {ALT, true}, {ALT, false}, {CTRL, false}}, false},
      {"shift held before, let go during",
       {{SHIFT, true}, {CTRL, true}, {SHIFT, false}, {ALT, true}, {ALT, false}, {CTRL, false}}, false},
      {"ctrl alone", {{CTRL, true}, {CTRL, false}}, false},
      {"ctrl, then alt, never together", {{CTRL, true}, {CTRL, false}, {ALT, true}, {ALT, false}}, false},
      {"alt+tab", {{ALT, true}, {TAB, true}, {TAB, false}, {ALT, false}}, false},
      // Alt went down before the window had the focus: its release is unknown.
      {"a release never pressed", {{ALT, false}, {CTRL, true}, {CTRL, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCapture capture = captured_window();
    CaptureChange last;
    for (const auto& [k, pressed] : c.keys) {
      last = capture.key(k, pressed);
      // Stopping at the first change keeps it in `last`; a later key would overwrite it with
      // Kind::None.
      if (last.kind != Kind::None) break;
    }
    EXPECT_EQ(last.kind, c.released ? Kind::Release : Kind::None);
    EXPECT_EQ(capture.captured(), !c.released);
    if (c.released) {
      EXPECT_EQ(last.reason, CaptureEnd::ByUser);
      // Both chord keys are already up when the capture ends, so there is nothing to hand back as
      // released.
      EXPECT_TRUE(last.held.empty());
    }
  }
}

TEST(KeyboardCapture, TheChordDoesNothingWhileFree) {
  KeyboardCapture capture("rd-1");
  // The window has the focus but no verdict on its page yet, so the keyboard is still free when
  // the chord is typed.
  capture.focus(true);
  EXPECT_EQ(chord(capture, {CTRL, ALT}).kind, Kind::None);
  // Not held back by that: the verdict captures.
  EXPECT_EQ(capture.server_page(true).kind, Kind::Capture);
}

TEST(KeyboardCapture, AfterTheChordOnlyAClickOrTheFocusCapturesAgain) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    bool captured;
  } cases[] = {
      {"nothing", {}, false},
      {"the verdict again (a new document)", {Event::Foreign, Event::Server}, false},
      {"minimised and back", {Event::Minimise, Event::Restore}, false},
      {"a dialog came and went", {Event::DialogOpen, Event::DialogClose}, false},
      {"a dialog took the focus and gave it back",
       {Event::DialogOpen, Event::Blur, Event::DialogClose, Event::Focus},
       false},
      {"a dialog gave the focus back before it was counted closed",
       {Event::DialogOpen, Event::Blur, Event::Focus, Event::DialogClose},
       false},
      {"the user came back after a dialog's focus went elsewhere",
       {Event::DialogOpen, Event::Blur, Event::DialogClose, Event::Focus, Event::Blur, Event::Focus},
       true},
      {"a click after a dialog", {Event::DialogOpen, Event::Blur, Event::DialogClose, Event::Focus, Event::Click},
       true},
      {"a click", {Event::Click}, true},
      {"the focus lost and back", {Event::Blur, Event::Focus}, true},
      {"a dialog over the window while the user is elsewhere",
       {Event::Blur, Event::DialogOpen, Event::DialogClose, Event::Focus},
       false},
      {"the user came back after that dialog", {Event::Blur, Event::DialogOpen, Event::DialogClose, Event::Focus,
       Event::Blur, Event::Focus}, true},
      {"a click on a foreign page", {Event::Foreign, Event::Click}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCapture capture = captured_window();
    ASSERT_EQ(chord(capture, {CTRL, ALT}).kind, Kind::Release);
    for (Event e : c.events) apply(capture, e);
    EXPECT_EQ(capture.captured(), c.captured);
  }
}

TEST(KeyboardCapture, AWindowTheApplicationPresentedCapturesOnlyOnceTheUserActs) {
  // The focus a window gets for being opened or presented (a link) is the
  // window manager's doing: keys the user meant for another program follow
  // until the user clicks into the page or switches to the window.
  struct Case {
    std::string name;
    std::vector<Event> events;
    bool captured;
  } cases[] = {
      {"focused after it was presented", {Event::Present, Event::Server, Event::Focus}, false},
      {"then a click", {Event::Present, Event::Server, Event::Focus, Event::Click}, true},
      {"then the user switches away and back",
       {Event::Present, Event::Server, Event::Focus, Event::Blur, Event::Focus}, true},
      {"a click that comes before the focus", {Event::Present, Event::Server, Event::Click, Event::Focus}, true},
      {"presented while it has the focus", {Event::Server, Event::Focus, Event::Present}, true},
      {"presented while away, then focused",
       {Event::Server, Event::Focus, Event::Blur, Event::Present, Event::Focus}, false},
      {"presented twice, focused once", {Event::Present, Event::Present, Event::Server, Event::Focus}, false},
      {"the verdict and a dialog do not count as the user's",
       {Event::Present, Event::Focus, Event::Server, Event::DialogOpen, Event::DialogClose}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCapture capture("rd-1");
    for (Event e : c.events) apply(capture, e);
    EXPECT_EQ(capture.captured(), c.captured);
  }
}

TEST(KeyboardCapture, TheUsersReleaseOutlastsAPresentation) {
  KeyboardCapture capture = captured_window();
  ASSERT_EQ(chord(capture, {CTRL, ALT}).kind, Kind::Release);
  capture.focus(false);
  capture.presented();
  EXPECT_EQ(capture.focus(true).kind, Kind::None);
  EXPECT_EQ(capture.page_clicked().kind, Kind::Capture);
}

TEST(KeyboardCapture, OnlyALostGrabIsToldOnRelease) {
  for (Event end : {Event::GrabLost, Event::Blur, Event::Foreign, Event::Minimise, Event::DialogOpen}) {
    SCOPED_TRACE(static_cast<int>(end));
    KeyboardCapture capture = captured_window();
    const CaptureChange change = apply(capture, end);
    ASSERT_EQ(change.kind, Kind::Release);
    EXPECT_EQ(change.show_notice, end == Event::GrabLost);
  }
  KeyboardCapture capture = captured_window();
  EXPECT_FALSE(chord(capture, {CTRL, ALT}).show_notice);
}

TEST(KeyboardCapture, TheNoticeShowsOnceUntilTheUserReleases) {
  KeyboardCapture capture("rd-1");
  capture.server_page(true);
  EXPECT_TRUE(capture.focus(true).show_notice);
  // Captured again after the focus or the page went and came back: no notice.
  for (Event away : {Event::Blur, Event::Foreign, Event::Minimise, Event::GrabLost}) {
    // Each way of losing the keyboard is paired with the event that brings it back. A lost grab
    // needs a click, because a new verdict alone does not recapture after it.
    const Event back = away == Event::Blur       ? Event::Focus
                       : away == Event::Foreign  ? Event::Server
                       : away == Event::Minimise ? Event::Restore
                                                 : Event::Click;
    ASSERT_EQ(apply(capture, away).kind, Kind::Release);
    const CaptureChange again = apply(capture, back);
    // Each round must end captured, since the next one begins by taking the capture away.
    ASSERT_EQ(again.kind, Kind::Capture);
    EXPECT_FALSE(again.show_notice);
  }
  // Released by the user: the next capture tells again, once.
  ASSERT_EQ(chord(capture, {CTRL, ALT}).kind, Kind::Release);
  // Only the chord makes the notice due again. This capture uses it up, so losing the focus and
  // getting it back below shows nothing.
  EXPECT_TRUE(capture.page_clicked().show_notice);
  capture.focus(false);
  EXPECT_FALSE(capture.focus(true).show_notice);
}

TEST(KeyboardCapture, AFailedGrabLeavesTheWindowFree) {
  KeyboardCapture capture("rd-1");
  capture.server_page(true);
  ASSERT_TRUE(capture.focus(true).show_notice);
  // The object counts itself as captured as soon as it returns Kind::Capture, before the real grab
  // is known to have worked. This call takes that back and makes the notice due again, as the user
  // never saw a capture.
  capture.grab_failed();
  EXPECT_FALSE(capture.captured());
  // Not retried on every event, only at the next click or report of the
  // focus; the notice not shown then is shown at that capture.
  EXPECT_EQ(capture.server_page(true).kind, Kind::None);
  // Focus, page and window state all allow a capture here, and still the failed grab holds it
  // back.
  EXPECT_EQ(capture.minimised(false).kind, Kind::None);
  const CaptureChange retried = capture.page_clicked();
  EXPECT_EQ(retried.kind, Kind::Capture);
  EXPECT_TRUE(retried.show_notice);

  capture.grab_failed();
  // The focus is reported again without having been lost, and that is enough to retry after a
  // failed grab. After the user's own release the same report must do nothing, as the next test
  // shows.
  EXPECT_EQ(capture.focus(true).kind, Kind::Capture);
}

TEST(KeyboardCapture, AFocusReportWhileFocusedDoesNotUndoTheUsersRelease) {
  // The window is told again that it has the focus (a desktop's own grab
  // came and went): the keyboard stays released.
  KeyboardCapture capture = captured_window();
  ASSERT_EQ(chord(capture, {CTRL, ALT}).kind, Kind::Release);
  // Only a real loss of the focus, a focus(false) before this, would lift the user's release.
  EXPECT_EQ(capture.focus(true).kind, Kind::None);
  EXPECT_FALSE(capture.captured());
}

// Keys still down when the capture ends are returned in `held`, so that they can be handed back as
// released; one missing from the list could stay pressed on the other side.
TEST(KeyboardCapture, KeysHeldWhenCaptureEndsAreHandedBack) {
  struct Case {
    std::string name;
    Event end;
    std::vector<std::pair<CapturedKey, bool>> keys;
    // The comparison is by order as well, and the list follows the order of the presses: Shift,
    // then A.
    std::vector<CapturedKey> held;
  } cases[] = {
      {"focus lost with two keys down", Event::Blur, {{SHIFT, true}, {KEY_A, true}}, {SHIFT, KEY_A}},
      {"a key let go is not held", Event::Foreign, {{SHIFT, true}, {KEY_A, true}, {SHIFT, false}}, {KEY_A}},
      {"auto-repeat counts once", Event::Minimise, {{KEY_A, true}, {KEY_A, true}, {KEY_A, true}}, {KEY_A}},
      {"alt of alt+tab", Event::DialogOpen, {{ALT, true}, {TAB, true}, {TAB, false}}, {ALT}},
      {"nothing down", Event::GrabLost, {{KEY_A, true}, {KEY_A, false}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardCapture capture = captured_window();
    for (const auto& [k, pressed] : c.keys) capture.key(k, pressed);
    const CaptureChange change = apply(capture, c.end);
    ASSERT_EQ(change.kind, Kind::Release);
    EXPECT_EQ(change.held, c.held);
  }
}

// Keys are tracked while the keyboard is free too, so a loss of the focus has to clear the record
// even when there is no capture to end.
TEST(KeyboardCapture, KeysHeldBeforeAFocusLossAreForgotten) {
  // Pressed while free, the focus went elsewhere (their releases with it):
  // the next capture's end hands back nothing stale.
  KeyboardCapture capture("rd-1");
  capture.focus(true);
  capture.key(SHIFT, true);
  // Shift's release will go to another window and never arrive here. If the record were kept,
  // Shift would turn up in `held` when the later capture ends.
  capture.focus(false);
  capture.server_page(true);
  ASSERT_EQ(capture.focus(true).kind, Kind::Capture);
  const CaptureChange change = capture.focus(false);
  ASSERT_EQ(change.kind, Kind::Release);
  EXPECT_TRUE(change.held.empty());
}

TEST(KeyboardCapture, ReleaseReasonsReadWell) {
  EXPECT_EQ(shell::capture_end_text(CaptureEnd::ByUser), "by the user");
  EXPECT_EQ(shell::capture_end_text(CaptureEnd::NotServerPage), "not the server's page");
  // The notice names the chord in words, so a change to the keys that release the keyboard must
  // change this text with it.
  EXPECT_EQ(shell::CAPTURE_NOTICE, "Press Ctrl+Alt to release the keyboard");
}

// The notice, driven by the changes the window carried out, on a clock the
// test moves; `drawn` is what the window was told to show, in order.
TEST(CaptureNotice, ShowsHowToLetGoForAMomentAndALostGrabUntilTheNextCapture) {
  using shell::CaptureNotice;
  using Shown = shell::CaptureNoticeShown;
  using namespace std::chrono_literals;
  const CaptureChange capture_told{Kind::Capture, true};
  const CaptureChange capture_quiet{Kind::Capture, false};
  const CaptureChange released{Kind::Release, false, CaptureEnd::ByUser};
  const CaptureChange grab_lost{Kind::Release, true, CaptureEnd::GrabLost};
  constexpr auto NOTICE = std::chrono::milliseconds(shell::CAPTURE_NOTICE_MS);
  struct Step {
    std::optional<CaptureChange> change;  // else: the time moves on
    std::chrono::milliseconds wait{};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Shown> drawn;
    Shown shown;
  };
  const Case cases[] = {
      {"up for its moment", {{capture_told}, {{}, NOTICE - 1ms}}, {Shown::Capture}, Shown::Capture},
      {"then gone", {{capture_told}, {{}, NOTICE}}, {Shown::Capture, Shown::None}, Shown::None},
      {"a capture that does not ask for it shows nothing", {{capture_quiet}, {{}, NOTICE}}, {}, Shown::None},
      {"the user's release takes it down at once",
       {{capture_told}, {released}, {{}, NOTICE}},
       {Shown::Capture, Shown::None},
       Shown::None},
      {"a lost grab is told until the next capture",
       {{capture_told}, {grab_lost}, {{}, 10 * NOTICE}},
       {Shown::Capture, Shown::GrabLost},
       Shown::GrabLost},
      {"the next capture takes it down",
       {{grab_lost}, {capture_quiet}},
       {Shown::GrabLost, Shown::None},
       Shown::None},
      {"or shows how to let go instead, for its moment",
       {{grab_lost}, {capture_told}, {{}, NOTICE}},
       {Shown::GrabLost, Shown::Capture, Shown::None},
       Shown::None},
      {"a release with nothing up draws nothing", {{released}, {capture_quiet}}, {}, Shown::None},
      {"nothing changed, nothing drawn", {{capture_told}, {CaptureChange{}}, {{}, NOTICE - 1ms}}, {Shown::Capture},
       Shown::Capture},
  };
  for (const Case& c : cases) {
    fakes::FakeClock clock;
    std::vector<Shown> drawn;
    CaptureNotice notice(clock, [&](Shown shown) { drawn.push_back(shown); });
    for (const Step& step : c.steps) {
      if (step.change) {
        notice.follow(*step.change);
      } else {
        clock.advance(step.wait);
      }
    }
    EXPECT_EQ(drawn, c.drawn) << c.name;
    EXPECT_EQ(notice.shown(), c.shown) << c.name;
  }
}

TEST(CaptureNotice, AWindowThatGoesTakesItsTimerAlong) {
  fakes::FakeClock clock;
  {
    shell::CaptureNotice notice(clock, [](shell::CaptureNoticeShown) {});
    notice.follow({Kind::Capture, true});
    EXPECT_EQ(clock.armed(), 1u);
  }
  EXPECT_EQ(clock.armed(), 0u);
}

}  // namespace
