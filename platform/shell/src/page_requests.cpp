/*
 * Decides what a web page may do to the shell's window: download, open a window, replace the top
 * document, go fullscreen or ask for a password. One class counts the user's inputs and lets an
 * input pay for at most one download and one pop-up. Another records navigations, framed documents
 * and pop-ups as they are reported, then turns them into the evidence on which a replacement is
 * judged. That record covers one pending load, so it has to be told of application loads before
 * their navigation, and of each commit. The remaining functions build the log and notice texts,
 * shortening long addresses.
 */
#include "shell_backend/page_requests.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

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

bool trusted(const Document* document) {
  return document && (document->trust == DocumentTrust::Server || document->trust == DocumentTrust::Local);
}

}  // namespace

// A local document is matched by the kind of page, other documents by serialised origin. "null"
// matches nothing, not even another "null": two unrelated documents without an origin both
// serialise that way and would otherwise pass as one.
bool of_document(const Document& document, std::string_view url) {
  if (url.empty()) return false;
  if (document.origin == PageOrigin::Local) return origin_of(url) == PageOrigin::Local;
  const std::string own = origin_text(document.url);
  return own != "null" && origin_text(url) == own;
}

// A gesture reported with a reload or a step through history does not count.
bool holds_gesture(const RequestEvidence& evidence) noexcept {
  return evidence.user_gesture && evidence.navigation != NavigationKind::BackForward &&
         evidence.navigation != NavigationKind::Reload;
}

// Moving the counter on renews the download and the pop-up allowance together, because each is
// spent only while it equals this number.
void PageAsks::input() noexcept {
  ++inputs_;
  quiet_downloads_ = 0;
}

// `spent` holds the number of the input last used for this purpose. With `inputs_` at 5 and
// `spent` at 3, the first call stores 5 and succeeds and the second fails; the unused input 4 is
// not saved up.
bool PageAsks::take(std::uint64_t& spent) noexcept {
  if (spent == inputs_) return false;
  spent = inputs_;
  return true;
}

// Only the latest answer is kept, and it holds for that document id alone; another document in the
// window has to be asked about again.
void PageAsks::several_downloads(DocumentId id, bool allowed) noexcept {
  answered_for_ = id;
  several_allowed_ = allowed;
}

// After one input, a page starting three downloads with a gesture gets the first for the input,
// the second as the quiet one, and Ask for the third unless the user has already answered for this
// document.
Verdict PageAsks::download(const Document* top, const RequestEvidence& evidence) {
  if (evidence.asker.kind == Asker::Kind::User) return Verdict::Allow;
  if (!trusted(top)) return Verdict::Refuse;
  bool own = of_document(*top, evidence.response_url);
  if (evidence.asker.kind == Asker::Kind::Document) {
    if (evidence.asker.trust != DocumentTrust::Server && evidence.asker.trust != DocumentTrust::Local)
      return Verdict::Refuse;
    // A known asking document vouches for the file, so the response may come from another origin.
    // Without one, the response's address has to match the top document.
    own = true;
  }
  // The gesture is tested first so that a request without one does not use up the input. This also
  // stands before the `own` test, so a gesture can admit a file of another origin.
  if (holds_gesture(evidence) && take(downloads_spent_)) return Verdict::Allow;
  if (!own) return Verdict::Refuse;
  // Without an input: the first file since the user's last one; more ask.
  if (++quiet_downloads_ == 1) return Verdict::Allow;
  if (answered_for_ != top->id) return Verdict::Ask;
  return several_allowed_ ? Verdict::Allow : Verdict::Refuse;
}

// Stricter than downloads: there is no quiet allowance and no Ask, and a local asking document is
// refused. `take` comes last, so a refused request leaves the input unspent.
Verdict PageAsks::popup(const Document* top, std::string_view view_url, const RequestEvidence& evidence) {
  if (evidence.asker.kind == Asker::Kind::User) return Verdict::Allow;
  if (!server_document_showing(top, view_url)) return Verdict::Refuse;
  if (evidence.asker.kind == Asker::Kind::Document && evidence.asker.trust != DocumentTrust::Server)
    return Verdict::Refuse;
  return holds_gesture(evidence) && take(popups_spent_) ? Verdict::Allow : Verdict::Refuse;
}

// Only a server document is protected, and only against a target of another origin. Such a target
// is still let through unless a foreign frame or pop-up could have asked for it.
bool may_replace_top_document(const Document* current, std::string_view target_url,
                              const ReplacementEvidence& evidence) {
  if (!current || current->trust != DocumentTrust::Server) return true;
  // The application's own pages (the crash and failure pages): no remote
  // page can load them.
  if (origin_of(target_url) == PageOrigin::Local) return true;
  if (of_document(*current, target_url)) return true;
  if (evidence.app_asked || evidence.history_step) return true;
  return !evidence.foreign_frame && !evidence.foreign_popup;
}

namespace {

constexpr std::size_t ASKED_KEPT = 16;
constexpr std::size_t FRAMED_KEPT = 32;

// Drops from the front, so items must be appended in order of age: with 17 items and 16 kept, the
// oldest one goes.
template <typename T>
void keep_last(std::vector<T>& items, std::size_t kept) {
  if (items.size() > kept) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kept));
}

}  // namespace

void ReplacementWatch::navigation(std::string_view target, NavigationKind kind, bool redirect) {
  // The application's load first, then its redirects; anything else in
  // between (a frame's navigation) ends the chain.
  if (!redirect) {
    // The exchange has to come first: it disarms the flag even when the target differs, so an
    // application load can start a chain only with the very next navigation that is not a
    // redirect.
    app_chain_ = std::exchange(app_next_, false) && target == app_;
  }
  // A redirect is the server's answer, not a step in history.
  asked_.push_back({std::string(target), redirect ? NavigationKind::Other : kind});
  keep_last(asked_, ASKED_KEPT);
}

void ReplacementWatch::app_load(std::string_view uri) {
  app_ = std::string(uri);
  app_next_ = true;
  app_chain_ = false;
}

// Id 0 stands for no document. A repeated id is not added again and keeps its old place, so it is
// not renewed against the limit.
void ReplacementWatch::foreign_frame(DocumentId top) {
  if (top == 0 || std::find(framed_.begin(), framed_.end(), top) != framed_.end()) return;
  framed_.push_back(top);
  keep_last(framed_, FRAMED_KEPT);
}

// True only when the label is newly recorded, so a caller can tell the first foreign page from
// later ones.
bool ReplacementWatch::popup_page(std::string_view label, bool foreign) {
  // Once foreign, the pop-up counts until it closes: back on the server's
  // origin it may still have sent its opener away a moment before.
  if (!foreign || std::find(popups_.begin(), popups_.end(), label) != popups_.end()) return false;
  popups_.emplace_back(label);
  return true;
}

// Closing a pop-up that was not recorded as foreign leaves no trace.
void ReplacementWatch::popup_closed(std::string_view label) {
  auto it = std::find(popups_.begin(), popups_.end(), label);
  if (it == popups_.end()) return;
  popups_.erase(it);
  // What it asked for before it closed may still be on its way.
  popup_gone_ = true;
}

// Framed documents and open pop-ups stay: the former are looked up by document id, so a new
// document does not inherit them, and the latter can still act on the new page.
void ReplacementWatch::committed() {
  asked_.clear();
  app_.clear();
  app_next_ = app_chain_ = false;
  popup_gone_ = false;
}

ReplacementEvidence ReplacementWatch::outsiders(const Document* current) const {
  ReplacementEvidence evidence;
  evidence.foreign_frame =
      current && std::find(framed_.begin(), framed_.end(), current->id) != framed_.end();
  evidence.foreign_popup = !popups_.empty() || popup_gone_;
  return evidence;
}

ReplacementEvidence ReplacementWatch::evidence(const Document* current, std::string_view target,
                                               bool in_history) const {
  ReplacementEvidence evidence = outsiders(current);
  // The direct comparison also covers a load whose navigation has not been reported yet, when the
  // chain is still false.
  evidence.app_asked = app_chain_ || (!app_.empty() && app_ == target);
  if (!in_history) return evidence;
  // Newest first, and the first match decides: if the target was reached by a history step and
  // later asked for by a link, it is not a history step.
  for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
    if (it->target != target) continue;
    evidence.history_step = it->kind == NavigationKind::BackForward;
    break;
  }
  return evidence;
}

bool may_take_screen(const Document* top, std::string_view view_url) {
  if (top && top->trust == DocumentTrust::Local) return origin_of(view_url) == PageOrigin::Local;
  return server_document_showing(top, view_url);
}

// A proxy's request skips the origin test, since it does not come from the page. Otherwise both
// origins must be equal and not "null".
bool may_ask_for_password(std::string_view view_url, std::string_view asking_origin, bool proxy) {
  if (proxy) return true;
  const std::string shown = origin_text(view_url);
  return shown != "null" && origin_text(asking_origin) == shown;
}

std::string refused_screen_text(std::string_view view_url) {
  return "refused fullscreen to " + cut_address(or_text(view_url, UNKNOWN)) + ", a page that is not the server's";
}

std::string refused_replacement_text(std::string_view label, std::string_view target,
                                     const ReplacementEvidence& evidence) {
  std::string askers;
  if (evidence.foreign_frame) askers = "a frame of another site";
  if (evidence.foreign_popup) askers += std::string(askers.empty() ? "" : " or ") + "a pop-up's page of another site";
  return "refused to replace the server's page in " + std::string(label) + " with " +
         cut_address(or_text(target, UNKNOWN)) + ": " +
         (askers.empty() ? std::string("who asked is not known") : askers + " could have asked");
}

std::string refused_password_text(std::string_view asking, std::string_view view_url) {
  return "refused a password request from " + cut_address(or_text(asking, UNKNOWN)) + " inside " +
         cut_address(or_text(view_url, UNKNOWN));
}

std::string cut_address(std::string_view url) {
  if (url.size() <= ADDRESS_KEPT) return std::string(url);
  std::size_t kept = ADDRESS_KEPT;
  // Not in the middle of a character.
  while (kept > 0 && (static_cast<unsigned char>(url[kept]) & 0xC0) == 0x80) --kept;
  return std::string(url.substr(0, kept)) + "... (" + std::to_string(url.size()) + " characters)";
}

std::string host_of(std::string_view url) {
  if (auto parsed = url::parse(url)) {
    std::string_view scheme = parsed->scheme();
    // A blob address has no host of its own; its origin is itself an address, which is parsed for
    // the host.
    if (scheme == "blob") {
      if (auto inner = url::parse(parsed->origin()); inner && !inner->host().empty())
        return std::string(inner->host());
    }
    if (!parsed->host().empty()) return std::string(parsed->host());
    if (scheme == "data") return "a data: address";
  }
  return cut_address(or_text(url, UNKNOWN));
}

std::string refused_download_text(std::string_view label, std::string_view url) {
  return "refused a download of " + cut_address(or_text(url, UNKNOWN)) + " in window " + std::string(label);
}

std::string refused_popup_text(std::string_view label, std::string_view url) {
  return "refused a new window for " + cut_address(or_text(url, "(none)")) + " from window " + std::string(label);
}

// A count of 0 reads like 1. The host is inserted uncut here and in the texts below, so a long
// address has to be shortened beforehand, as `host_of` does.
std::string blocked_download_text(std::string_view host, std::size_t count) {
  if (count <= 1) return "Blocked a download from " + std::string(host);
  return "Blocked " + std::to_string(count) + " downloads from " + std::string(host);
}

std::string blocked_popup_text(std::string_view host, std::size_t count) {
  if (count <= 1) return "Blocked a new window from " + std::string(host);
  return "Blocked " + std::to_string(count) + " new windows from " + std::string(host);
}

std::string several_downloads_text(std::string_view host) {
  return std::string(host) + " wants to download several files";
}

std::string blocked_page_text(std::string_view host, std::size_t count) {
  if (count <= 1) return "Blocked a page of " + std::string(host) + " from taking this window's place";
  return "Blocked " + std::to_string(count) + " pages of " + std::string(host) + " from taking this window's place";
}

std::string open_page_name(std::string_view host) {
  return "Open the blocked page of " + std::string(host) + " in this window";
}

std::string download_anyway_name(std::string_view host) {
  return "Download the blocked file from " + std::string(host) + " anyway";
}

std::string open_window_name(std::string_view host) {
  return "Open the blocked window from " + std::string(host);
}

std::string allow_several_name(std::string_view host) {
  return "Allow " + std::string(host) + " to download several files";
}

std::string block_several_name(std::string_view host) {
  return "Block the files " + std::string(host) + " wants to download";
}

std::string dismiss_notice_name(std::string_view host) {
  return "Dismiss the notice about " + std::string(host);
}

}  // namespace shell
