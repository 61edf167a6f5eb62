#include "shell_backend/keyboard_capture.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "shell_backend/window_places.hpp"

namespace shell {

bool may_capture_keyboard(std::string_view label) noexcept { return is_session_label(label); }

std::string_view capture_end_text(CaptureEnd end) noexcept {
  switch (end) {
    case CaptureEnd::ByUser:
      return "by the user";
    case CaptureEnd::FocusLost:
      return "focus lost";
    case CaptureEnd::Minimised:
      return "minimised";
    case CaptureEnd::Dialog:
      return "a dialog opened";
    case CaptureEnd::NotServerPage:
      return "not the server's page";
    case CaptureEnd::GrabLost:
      return "grab lost";
  }
  return "unknown";
}

KeyboardCapture::KeyboardCapture(std::string_view label) : eligible_(may_capture_keyboard(label)) {}

CaptureChange KeyboardCapture::settle(CaptureEnd reason) {
  const bool wanted =
      eligible_ && focused_ && engaged_ && !minimised_ && dialogs_ == 0 && server_ && !held_back_ && !refused_;
  if (wanted == captured_) return {};
  CaptureChange change;
  captured_ = wanted;
  if (wanted) {
    change.kind = CaptureChange::Kind::Capture;
    notice_before_grab_ = notice_shown_;
    change.show_notice = !notice_shown_;
    notice_shown_ = true;
    return change;
  }
  change.kind = CaptureChange::Kind::Release;
  change.reason = reason;
  change.show_notice = reason == CaptureEnd::GrabLost;
  change.held = std::exchange(held_, {});
  chord_started_ = false;
  return change;
}

CaptureChange KeyboardCapture::focus(bool focused) {
  if (focused && !focused_ && !focus_in_dialog_) {
    // The window manager's answer to a presentation, or the user's switch.
    // The focus coming back from a dialog of the window's own is neither:
    // a release by the user stays, and so does the user's presence.
    engaged_ = !std::exchange(presented_, false);
    if (engaged_) held_back_ = false;
  }
  if (focused) {
    refused_ = false;
    focus_in_dialog_ = false;
  } else if (dialogs_ > 0) {
    focus_in_dialog_ = true;
  } else {
    engaged_ = false;
  }
  focused_ = focused;
  CaptureChange change = settle(CaptureEnd::FocusLost);
  if (!focused) {
    held_.clear();
    chord_started_ = false;
  }
  return change;
}

CaptureChange KeyboardCapture::minimised(bool minimised) {
  minimised_ = minimised;
  return settle(CaptureEnd::Minimised);
}

CaptureChange KeyboardCapture::dialog(bool opened) {
  if (opened) {
    ++dialogs_;
    // Over a window the user is not in, the dialog has the focus to hand
    // back: that is no choice of the user's either.
    if (!focused_) focus_in_dialog_ = true;
  } else if (dialogs_ > 0) {
    --dialogs_;
  }
  return settle(CaptureEnd::Dialog);
}

CaptureChange KeyboardCapture::server_page(bool server) {
  server_ = server;
  return settle(CaptureEnd::NotServerPage);
}

void KeyboardCapture::presented() {
  if (!focused_) presented_ = true;
}

CaptureChange KeyboardCapture::page_clicked() {
  engaged_ = true;
  presented_ = false;
  held_back_ = false;
  refused_ = false;
  return settle(CaptureEnd::ByUser);
}

bool KeyboardCapture::holds(KeyRole role) const noexcept {
  return std::ranges::any_of(held_, [role](const CapturedKey& k) { return k.role == role; });
}

CaptureChange KeyboardCapture::key(const CapturedKey& key, bool pressed) {
  const auto same = [&key](const CapturedKey& k) { return k.code == key.code; };
  if (pressed) {
    if (key.role == KeyRole::Other) {
      chord_spoiled_ = true;
    } else if (!holds(KeyRole::Control) && !holds(KeyRole::Alt)) {
      // A fresh chord, unless another key is down already.
      chord_started_ = true;
      chord_both_ = false;
      chord_spoiled_ = holds(KeyRole::Other);
    }
    // Auto-repeat presses a held key again.
    if (std::ranges::none_of(held_, same)) held_.push_back(key);
    if (holds(KeyRole::Control) && holds(KeyRole::Alt)) chord_both_ = true;
    return {};
  }
  // A release of a key pressed before the window had the focus is unknown
  // here, and ends no chord.
  const auto it = std::ranges::find_if(held_, same);
  if (it == held_.end()) return {};
  held_.erase(it);
  // Waits for the last of the two: after Control down, Alt down and Alt up it returns here, and
  // Control up goes on.
  if (!chord_started_ || holds(KeyRole::Control) || holds(KeyRole::Alt)) return {};
  chord_started_ = false;
  if (!chord_both_ || chord_spoiled_ || !captured_) return {};
  held_back_ = true;
  // Shown again at the next capture.
  notice_shown_ = false;
  return settle(CaptureEnd::ByUser);
}

CaptureChange KeyboardCapture::grab_lost() {
  if (!captured_) return {};
  held_back_ = true;
  return settle(CaptureEnd::GrabLost);
}

void KeyboardCapture::grab_failed() {
  if (!captured_) return;
  captured_ = false;
  // Keeps settle from capturing again at the next event; gaining focus or a click on the page
  // lifts it.
  refused_ = true;
  notice_shown_ = notice_before_grab_;
}

CaptureNotice::CaptureNotice(Clock& clock, std::function<void(CaptureNoticeShown)> draw)
    : clock_(clock), draw_(std::move(draw)) {}

void CaptureNotice::follow(const CaptureChange& change) {
  switch (change.kind) {
    case CaptureChange::Kind::None:
      return;
    case CaptureChange::Kind::Capture:
      return show(change.show_notice ? CaptureNoticeShown::Capture : CaptureNoticeShown::None);
    case CaptureChange::Kind::Release:
      return show(change.show_notice ? CaptureNoticeShown::GrabLost : CaptureNoticeShown::None);
  }
}

void CaptureNotice::show(CaptureNoticeShown what) {
  hide_timer_.reset();
  const CaptureNoticeShown before = std::exchange(shown_, what);
  if (what == CaptureNoticeShown::None && before == CaptureNoticeShown::None) return;
  draw_(what);
  // Seen at a glance, then out of the page's way.
  if (what == CaptureNoticeShown::Capture)
    hide_timer_ = clock_.start_timer(std::chrono::milliseconds(CAPTURE_NOTICE_MS), [this] {
      Timer done = std::move(hide_timer_);
      show(CaptureNoticeShown::None);
    });
}

}  // namespace shell
