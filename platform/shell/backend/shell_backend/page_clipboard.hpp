#pragma once
// The clipboard as the configured server's pages use it, as a remote
// session needs it: the server's top document reads the clipboard's text
// and writes it without a click while its window has the focus, and
// `navigator.permissions.query` says so ("granted"); every other document
// is told "denied", never reads, and writes only with a click (the web
// engine's own rule). The page-side scripts are in clipboard_scripts.hpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell_backend/bridge_host.hpp"
#include "shell_backend/clipboard_scripts.hpp"
#include "shell_backend/clock.hpp"

namespace shell {

enum class ClipboardUse : std::uint8_t { Read = 0, Write = 1, Query = 2 };

// What a top-frame document asks of the clipboard.
struct ClipboardAsk {
  ClipboardUse use = ClipboardUse::Read;
  DocumentId asking = 0;
  // Whether its window has the focus now.
  bool focused = false;
};

// Allow; Refuse; Wait: the window's document is not judged yet, ask again
// once it is.
enum class ClipboardVerdict : std::uint8_t { Allow, Refuse, Wait };

// `current` is the bridge host's record of the window's top-frame document
// and `view_url` what the web view shows now (see server_document_showing).
// Only the current document speaks: one that has been replaced is refused.
// A query is answered whatever the focus; reading and writing need it.
[[nodiscard]] ClipboardVerdict clipboard_verdict(const Document* current, std::string_view view_url,
                                                 const ClipboardAsk& ask);

// The state a permission query reports for a verdict (never Wait).
[[nodiscard]] std::string_view clipboard_permission_state(ClipboardVerdict verdict) noexcept;

// Of the formats (X selection targets, MIME types) the clipboard's owner
// offers, the one text is read in: UTF-8 first, then what needs converting.
// Nothing when the owner offers no text.
[[nodiscard]] std::optional<std::string_view> clipboard_text_target(std::span<const std::string> offered) noexcept;

// The answer to a page's read, write or query: the text read, or the
// permission state, or why it was refused.
struct ClipboardReply {
  bool ok = false;
  std::string text;
  bool operator==(const ClipboardReply&) const = default;
};

[[nodiscard]] ClipboardReply clipboard_refused(ClipboardUse use);
[[nodiscard]] ClipboardReply clipboard_timed_out();
// The owner's text in UTF-8 (`nullopt`: the clipboard holds no text, which
// reads as "", as in a browser).
[[nodiscard]] ClipboardReply clipboard_read_reply(std::optional<std::string_view> text);
[[nodiscard]] ClipboardReply clipboard_too_large();

// One read of the clipboard under way, answered once: by what the owner
// gave, or by clipboard_timed_out() when the owner has said nothing for
// CLIPBOARD_READ_TIMEOUT_MS (a program that takes the clipboard and then
// hangs leaves the page waiting no longer). Letting go of it before
// either answers nothing. Main thread.
class ClipboardRead {
 public:
  using Reply = std::function<void(const ClipboardReply&)>;
  ClipboardRead(Clock& clock, Reply reply);
  ClipboardRead(const ClipboardRead&) = delete;
  ClipboardRead& operator=(const ClipboardRead&) = delete;

  // The owner's answer; one that comes after the time-out is dropped.
  void answer(const ClipboardReply& reply);
  [[nodiscard]] bool answered() const noexcept { return answered_; }

 private:
  Reply reply_;
  bool answered_ = false;
  Timer timer_;
};

}  // namespace shell
