#include "shell_backend/page_dialogs.hpp"

#include <cstdint>
#include <string>

#include "shell_backend/page_capabilities.hpp"

namespace shell {

PrintDecision decide_print(const PrintRequest& request) noexcept {
  if (request.dialog_open) return PrintDecision::AlreadyOpen;
  // The user's key comes from the window they are in; a page's request
  // from any other window would take the focus from wherever the user is.
  if (request.source == PrintSource::Page && !request.window_active) return PrintDecision::Background;
  return PrintDecision::Show;
}

std::string print_refusal_text(std::string_view label, PrintDecision decision, std::uint64_t count) {
  std::string text = "window ";
  text += label;
  switch (decision) {
    case PrintDecision::Show:
      return {};
    case PrintDecision::AlreadyOpen:
      text += ": a print dialog is open already";
      break;
    case PrintDecision::Background:
      text += ": refused a print dialog from a window in the background";
      break;
  }
  if (count > 1) text += " (" + std::to_string(count) + " times)";
  return text;
}

bool RefusalCount::count() noexcept {
  if (++total_ != next_logged_) return false;
  // Past 10^19 the count stops being logged: no page gets there.
  next_logged_ = next_logged_ <= UINT64_MAX / 10 ? next_logged_ * 10 : 0;
  return true;
}

bool may_read_clipboard(const Document* top, std::string_view view_url, ClipboardAsker asker) {
  return asker == ClipboardAsker::TopDocument && server_document_showing(top, view_url);
}

}  // namespace shell
