#include "shell_backend/page_requests.hpp"

#include <string>

#include "shell_backend/bridge_protocol.hpp"
#include "shell_backend/page_capabilities.hpp"
#include "url/url.hpp"

namespace shell {

namespace {

// The serialised origin of `url`, "null" when it has none or does not parse.
std::string origin_text(std::string_view url) {
  auto parsed = url::parse(url);
  return parsed ? parsed->origin() : std::string("null");
}

std::string or_text(std::string_view text, std::string_view instead) {
  return std::string(text.empty() ? instead : text);
}

constexpr std::string_view UNKNOWN = "(unknown)";
constexpr std::string_view NOBODY = "(nobody named)";

bool trusted(const Document* document) {
  return document && (document->trust == DocumentTrust::Server || document->trust == DocumentTrust::Local);
}

}  // namespace

bool of_document(const Document& document, std::string_view url) {
  if (url.empty()) return false;
  if (document.origin == PageOrigin::Local) return origin_of(url) == PageOrigin::Local;
  const std::string own = origin_text(document.url);
  return own != "null" && origin_text(url) == own;
}

bool may_download(const Document* top, const DownloadSource& source) {
  if (!trusted(top)) return false;
  // Without a referrer, only an address of the document's own origin: a
  // frame of another site may send the top frame away without naming itself.
  if (source.top_frame_response)
    return source.referrer.empty() ? of_document(*top, source.url) : of_document(*top, source.referrer);
  // A blob is its maker's, whatever document navigates to it.
  if (auto parsed = url::parse(source.url); parsed && parsed->scheme() == "blob") {
    if (parsed->origin() != "null") return of_document(*top, source.url);
  }
  return of_document(*top, source.referrer);
}

bool may_open_popup(const Document* top, std::string_view view_url, const PopupRequest& request) {
  return server_document_showing(top, view_url) && request.user_gesture && request.fresh_input &&
         of_document(*top, request.referrer);
}

bool may_replace_top_document(const Document* current, std::string_view target_url, std::string_view referrer) {
  if (!current || current->trust != DocumentTrust::Server) return true;
  // The application's own pages (the crash and failure pages): no remote
  // page can load them.
  if (origin_of(target_url) == PageOrigin::Local) return true;
  return of_document(*current, target_url) || of_document(*current, referrer);
}

bool may_take_screen(const Document* top, std::string_view view_url) {
  if (top && top->trust == DocumentTrust::Local) return origin_of(view_url) == PageOrigin::Local;
  return server_document_showing(top, view_url);
}

bool may_ask_for_password(std::string_view view_url, std::string_view asking_origin, bool proxy) {
  if (proxy) return true;
  const std::string shown = origin_text(view_url);
  return shown != "null" && origin_text(asking_origin) == shown;
}

std::string refused_screen_text(std::string_view view_url) {
  return "refused fullscreen to " + or_text(view_url, UNKNOWN) + ", a page that is not the server's";
}

std::string refused_replacement_text(std::string_view label, std::string_view target, std::string_view referrer) {
  return "refused to replace the server's page in " + std::string(label) + " with " + or_text(target, UNKNOWN) +
         ", asked for by " + or_text(referrer, NOBODY);
}

std::string refused_password_text(std::string_view asking, std::string_view view_url) {
  return "refused a password request from " + or_text(asking, UNKNOWN) + " inside " + or_text(view_url, UNKNOWN);
}

std::string refused_popup_text(std::string_view target, std::string_view referrer) {
  return "refused a new window for " + or_text(target, "(none)") + " asked for by " + or_text(referrer, NOBODY);
}

}  // namespace shell
