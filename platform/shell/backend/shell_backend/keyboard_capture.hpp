#pragma once
// Keyboard capture in session windows: while a session window (rd-*) is
// focused and shows the configured server's page, it takes the whole
// keyboard, so desktop shortcuts (Alt+Tab, Super, Alt+F4, ...) reach the
// remote machine as ordinary keys. Capture starts only once the user has
// clicked into the page or switched to the window themselves: a window the
// application brought forward (opened, or presented for a link) has the
// focus by the window manager's doing, and keys meant for another program
// must not reach the remote machine. Pressing Ctrl and Alt together and
// letting both go, with no other key in between, gives the keyboard back
// until the user clicks into the page or switches back to the window.
//
// The rules live here, fed by the platform's events; the backend grabs and
// lets go of the keyboard, shows the notice and sends the releases it is
// told to. One `KeyboardCapture` per window. Main thread only.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "shell_backend/clock.hpp"

namespace shell {

// Shown at the top of the window when capture starts, for CAPTURE_NOTICE_MS.
inline constexpr std::string_view CAPTURE_NOTICE = "Press Ctrl+Alt to release the keyboard";
// Shown when the platform took the keyboard away, until the next capture.
inline constexpr std::string_view GRAB_LOST_NOTICE = "Keyboard released: click into the page to capture it again";
inline constexpr unsigned CAPTURE_NOTICE_MS = 3000;

// Whether windows of `label` ever capture: session windows only (the main
// window, the dashboard and pop-ups never do).
[[nodiscard]] bool may_capture_keyboard(std::string_view label) noexcept;

// What part a key plays in the release chord: either Control key, either
// Alt key, or anything else (AltGr included).
enum class KeyRole : std::uint8_t { Other, Control, Alt };

// A key as the platform names it. `code` is the physical key (a key held
// is known by it); `symbol` is what the platform needs to send its release.
// Both are opaque here.
struct CapturedKey {
  std::uint32_t code = 0;
  std::uint32_t symbol = 0;
  KeyRole role = KeyRole::Other;

  friend bool operator==(const CapturedKey&, const CapturedKey&) = default;
};

// Why the keyboard was given back.
enum class CaptureEnd : std::uint8_t {
  ByUser,         // the release chord
  FocusLost,      // another window has the focus
  Minimised,      // the window was minimised
  Dialog,         // a dialog of the application opened
  NotServerPage,  // the top document is not (or not yet known to be) the server's
  GrabLost,       // the platform took the keyboard away (another grab, a menu)
};

// For the log: "by the user", "focus lost", ...
[[nodiscard]] std::string_view capture_end_text(CaptureEnd end) noexcept;

// What the backend does after an event.
struct CaptureChange {
  enum class Kind : std::uint8_t { None, Capture, Release };
  Kind kind = Kind::None;
  // With Capture: show CAPTURE_NOTICE now. With Release: show
  // GRAB_LOST_NOTICE (the keyboard went without the user asking).
  bool show_notice = false;
  // With Release: why, and the keys still held down (oldest first), whose
  // releases the page must get so that none stays down on the remote side.
  CaptureEnd reason = CaptureEnd::ByUser;
  std::vector<CapturedKey> held;
};

class KeyboardCapture {
 public:
  // A window of `label`, not focused, whose page is not known yet.
  explicit KeyboardCapture(std::string_view label);

  // The window got or lost the focus, or is reported to have it still.
  // Getting it is the user's own switch to the window, which undoes a
  // release by the user, unless the window was presented since it last had
  // the focus or the focus comes back from one of the window's dialogs;
  // losing it forgets the keys held (their releases go elsewhere).
  CaptureChange focus(bool focused);
  // The application asked for the window to be brought forward (it was
  // opened, or presented for a request from outside): the next gain of the
  // focus is the window manager's answer, not the user's act, and captures
  // nothing. Nothing changes while the window has the focus.
  void presented();
  // The window was minimised or came back.
  CaptureChange minimised(bool minimised);
  // A dialog of the application over this window (a password prompt, the
  // print dialog) opened or closed; several may be open at once.
  CaptureChange dialog(bool opened);
  // The verdict on the window's top document: the server's, or not (also
  // while it is pending).
  CaptureChange server_page(bool server);
  // The user clicked into the page: undoes a release by the user and any
  // presentation.
  CaptureChange page_clicked();
  // A key went down or up in the window. Only the release chord changes
  // anything here; every key is counted as held until its release.
  CaptureChange key(const CapturedKey& key, bool pressed);
  // The platform broke the grab: released until the next click or focus.
  CaptureChange grab_lost();
  // The platform could not grab the keyboard after a Capture (another
  // program holds it for a moment): the window is as before, and tries
  // again at the next click or report of the focus.
  void grab_failed();

  [[nodiscard]] bool captured() const noexcept { return captured_; }

 private:
  // Captures or releases as the state now asks; `reason` names the event
  // for a release.
  CaptureChange settle(CaptureEnd reason);
  [[nodiscard]] bool holds(KeyRole role) const noexcept;

  bool eligible_ = false;
  bool focused_ = false;
  bool minimised_ = false;
  unsigned dialogs_ = 0;
  bool server_ = false;
  // The user clicked into the page or switched to the window since it last
  // gained the focus by the application's doing.
  bool engaged_ = false;
  // Presented and not focused since: the next focus gain is not the user's.
  bool presented_ = false;
  // Released by the chord, or the grab lost: no capture until the user
  // clicks into the page or the window regains the focus.
  bool held_back_ = false;
  // The focus left for a dialog of the window's own and has not come back.
  bool focus_in_dialog_ = false;
  // The grab was refused: no capture until a click or a focus report.
  bool refused_ = false;
  bool captured_ = false;
  // The notice was shown since the user last released the keyboard.
  bool notice_shown_ = false;
  bool notice_before_grab_ = false;
  std::vector<CapturedKey> held_;
  // The release chord: a Control or Alt key went down while no other key
  // was; `chord_both_` once Control and Alt were down together,
  // `chord_spoiled_` once any other key joined in.
  bool chord_started_ = false;
  bool chord_both_ = false;
  bool chord_spoiled_ = false;
};

// What the notice at the top of a capturing window shows: nothing,
// CAPTURE_NOTICE (how to let go), or GRAB_LOST_NOTICE.
enum class CaptureNoticeShown : std::uint8_t { None, Capture, GrabLost };

// The notice on the main loop's clock: CAPTURE_NOTICE for CAPTURE_NOTICE_MS
// after a capture that asks for it; GRAB_LOST_NOTICE from a release the
// platform caused until the next capture; nothing after any other change.
// One per window, beside its KeyboardCapture.
class CaptureNotice {
 public:
  // `draw` puts up what the window shows from now on; called for each
  // notice shown, and for None only when one was up.
  CaptureNotice(Clock& clock, std::function<void(CaptureNoticeShown)> draw);

  // A change the window carried out (a Capture whose grab the platform
  // refused changed nothing, and is not followed).
  void follow(const CaptureChange& change);
  [[nodiscard]] CaptureNoticeShown shown() const noexcept { return shown_; }

 private:
  void show(CaptureNoticeShown what);

  Clock& clock_;
  std::function<void(CaptureNoticeShown)> draw_;
  CaptureNoticeShown shown_ = CaptureNoticeShown::None;
  Timer hide_timer_;
};

}  // namespace shell
