/*
 * Decides whether a page may use the clipboard, picks the form in which its text is asked for, and
 * words the replies. clipboard_verdict judges a request, and clipboard_refused has the words for a
 * refusal. A read goes through ClipboardRead, which passes on one answer only: the first to come,
 * be it the caller's or the time limit's.
 */
#include "shell_backend/page_clipboard.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "shell_backend/page_capabilities.hpp"

namespace shell {

ClipboardVerdict clipboard_verdict(const Document* current, std::string_view view_url, const ClipboardAsk& ask) {
  if (!current || ask.asking == 0 || current->id != ask.asking) return ClipboardVerdict::Refuse;
  // Tested before the check below, so that a document still being judged gets Wait and not a
  // refusal.
  if (current->trust == DocumentTrust::Pending) return ClipboardVerdict::Wait;
  if (!server_document_showing(current, view_url)) return ClipboardVerdict::Refuse;
  if (ask.use == ClipboardUse::Query) return ClipboardVerdict::Allow;
  return ask.focused ? ClipboardVerdict::Allow : ClipboardVerdict::Refuse;
}

std::string_view clipboard_permission_state(ClipboardVerdict verdict) noexcept {
  return verdict == ClipboardVerdict::Allow ? "granted" : "denied";
}

std::optional<std::string_view> clipboard_text_target(std::span<const std::string> offered) noexcept {
  // X11 programs offer UTF8_STRING and STRING (Latin-1), older ones TEXT
  // and COMPOUND_TEXT; toolkits add the MIME types.
  static constexpr std::array<std::string_view, 6> PREFERRED = {
      "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "COMPOUND_TEXT", "TEXT", "STRING"};
  // The order of PREFERRED decides, not that of offered. The view returned points into the static
  // list and so outlives offered.
  for (const std::string_view target : PREFERRED)
    if (std::ranges::find(offered, target) != offered.end()) return target;
  return std::nullopt;
}

ClipboardReply clipboard_refused(ClipboardUse use) {
  switch (use) {
    case ClipboardUse::Read: return {false, "Reading the clipboard is not allowed here"};
    case ClipboardUse::Write: return {false, "Writing the clipboard needs a click or key press here"};
    // A refused query is itself a success: the reply is true and carries the word denied.
    case ClipboardUse::Query: return {true, std::string(clipboard_permission_state(ClipboardVerdict::Refuse))};
  }
  return {false, "Not allowed"};
}

ClipboardReply clipboard_timed_out() { return {false, "The program holding the clipboard did not answer"}; }

ClipboardReply clipboard_too_large() {
  return {false, "The clipboard's text is larger than " + std::to_string(CLIPBOARD_TEXT_MAX_BYTES >> 20) + " MiB"};
}

ClipboardReply clipboard_read_reply(std::optional<std::string_view> text) {
  if (!text) return {true, ""};
  if (text->size() > CLIPBOARD_TEXT_MAX_BYTES) return clipboard_too_large();
  return {true, std::string(*text)};
}

ClipboardRead::ClipboardRead(Clock& clock, Reply reply)
    : reply_(std::move(reply)),
      timer_(clock.start_timer(std::chrono::milliseconds(CLIPBOARD_READ_TIMEOUT_MS),
                               [this] { answer(clipboard_timed_out()); })) {}

void ClipboardRead::answer(const ClipboardReply& reply) {
  // Marked before reply_ runs, so a second answer, even one made from within reply_, does nothing.
  if (std::exchange(answered_, true)) return;
  timer_.reset();
  reply_(reply);
}

}  // namespace shell
