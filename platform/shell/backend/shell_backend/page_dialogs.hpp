#pragma once
// Who may raise the desktop's print dialog from a window, and whether the
// window's page may read the clipboard when the web view asks for it. The
// web view names neither the frame behind a window.print() nor the one
// behind a clipboard read: what is known goes in (how the request came, the
// window's state, the verdict on its top document), a yes or no comes out,
// and an asker that is not known is treated as a stranger.
//
// Frames of another origin inside a page are held back in the page itself
// (see FRAME_LOCK_SCRIPT): their alert, confirm and prompt show nothing, and
// their print needs a click or key press in the frame.
//
// Pure functions; main thread only, like the documents they read.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell_backend/bridge_host.hpp"

namespace shell {

// Where a print request comes from: the user's own Ctrl+P in the window,
// or the page's window.print() (by the top document, or a frame's with a
// click or key press of its own).
enum class PrintSource : std::uint8_t { UserKey, Page };

struct PrintRequest {
  PrintSource source = PrintSource::Page;
  // The window manager names the window as the one the user is in.
  bool window_active = false;
  // A print dialog of this window is open already.
  bool dialog_open = false;
};

enum class PrintDecision : std::uint8_t {
  Show,
  AlreadyOpen,  // one dialog per window at a time
  Background,   // a page of a window the user is not in asked
};

// A print dialog takes the focus: it shows only for the window the user is
// in, or for the user's own key, and never a second one for a window.
[[nodiscard]] PrintDecision decide_print(const PrintRequest& request) noexcept;

// The log line for a refusal in the window `label` (nothing for Show);
// `count` the refusals of that kind so far, told when more than one.
[[nodiscard]] std::string print_refusal_text(std::string_view label, PrintDecision decision,
                                             std::uint64_t count = 1);

// A page may ask without end: a window's refusals are logged at the 1st,
// 10th, 100th, ... only, each line with the count so far.
class RefusalCount {
 public:
  // Counts one; whether this one is logged.
  [[nodiscard]] bool count() noexcept;
  [[nodiscard]] std::uint64_t total() const noexcept { return total_; }

 private:
  std::uint64_t total_ = 0;
  std::uint64_t next_logged_ = 1;
};

// Who asks the web view for the clipboard. The top document's own reads
// say so as they ask (the page-side scripts tell the application before
// the engine asks); anything else is not known.
enum class ClipboardAsker : std::uint8_t { TopDocument, Unknown };

// Reading the clipboard: only for the server's page on screen (`top` judged
// the server's and `view_url` of it), and only when that very document
// asked. Frames of any origin, and an asker that is not known, are refused.
[[nodiscard]] bool may_read_clipboard(const Document* top, std::string_view view_url, ClipboardAsker asker);

}  // namespace shell
