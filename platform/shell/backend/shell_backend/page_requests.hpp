#pragma once
// What a page asks of its window besides the bridge's calls (a download, a
// new window, a new top document, the screen, a password), judged by the
// document that asked, never by what the window happens to show. The web
// view says little about who asks: whether a response is for the top frame's
// own document, the address a request carries as its referrer (the asking
// document's, which a page can leave out but not forge), whether a click or
// key press is behind it. Those facts go in; a yes or no comes out, and
// anything unknown is no.
//
// Pure functions and a counter; main thread only, like the documents they
// read.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell_backend/bridge_host.hpp"

namespace shell {

// Whether `url` is an address of `document`'s own: of the same origin as the
// document (a blob: address counts as the origin that made it), or, for one
// of the application's own pages, another of them. A document of the
// server's origin is a server document, wherever it sits.
[[nodiscard]] bool of_document(const Document& document, std::string_view url);

// A download as the web view reports it.
struct DownloadSource {
  // A response for the top frame's own document turned into a download.
  bool top_frame_response = false;
  std::string_view url;       // the download's address
  std::string_view referrer;  // the Referer its request carried, "" for none
};

// Whether the download may write a file. Only while the window's top
// document is the server's or the application's, and only for what that
// document (or a frame of its origin) started: a response for the top frame
// when a document of its origin asked for it (or, naming nobody, for an
// address of its origin); anything else when it comes from a blob of the
// document's origin or names such a document as its referrer. A download
// whose origin cannot be told is refused.
[[nodiscard]] bool may_download(const Document* top, const DownloadSource& source);

// A new window a page asks for (window.open and its aliases).
struct PopupRequest {
  std::string_view referrer;  // the asking document's address, "" for none
  bool user_gesture = false;  // the web view's word that a click or key is behind it
  bool fresh_input = false;   // the window had a click or key press since its last pop-up
};

// Only a server document still on screen, with a click or key press of its
// own that opened no other window, opens one.
[[nodiscard]] bool may_open_popup(const Document* top, std::string_view view_url, const PopupRequest& request);

// Whether a response may replace the window's top document `current`: a
// server document is replaced by a page of another origin only when the
// navigation names a document of its own origin as its referrer (the page
// itself, a frame or window of the server), and always by one of the
// application's own pages (no remote page can load those). A page of another
// window or frame (a pop-up's foreign page, say) cannot put its own page in
// the server's place.
[[nodiscard]] bool may_replace_top_document(const Document* current, std::string_view target_url,
                                            std::string_view referrer);

// Page fullscreen (element.requestFullscreen) is for the server's pages and
// the application's own.
[[nodiscard]] bool may_take_screen(const Document* top, std::string_view view_url);

// The sign-in dialog of HTTP authentication shows only for the origin that
// the window's top frame shows or loads (`view_url`), never for a frame or
// resource of another origin inside it; `asking_origin` is the origin (or
// any address of it) that asks. A proxy's request always shows.
[[nodiscard]] bool may_ask_for_password(std::string_view view_url, std::string_view asking_origin, bool proxy);

// The log's lines for what was refused (without the program's prefix), an
// address that is not known told as such: a page that is not the server's
// (`view_url`) asking for the screen; a response (`target`) in the place of
// the server's page in the window `label`, asked for by `referrer`; a
// password dialog for `asking` inside `view_url`; a new window for `target`.
[[nodiscard]] std::string refused_screen_text(std::string_view view_url);
[[nodiscard]] std::string refused_replacement_text(std::string_view label, std::string_view target,
                                                   std::string_view referrer);
[[nodiscard]] std::string refused_password_text(std::string_view asking, std::string_view view_url);
[[nodiscard]] std::string refused_popup_text(std::string_view target, std::string_view referrer);

// One pop-up per click or key press, as browsers allow: the window counts
// its input, and a pop-up takes the latest one for itself.
class GestureBudget {
 public:
  void input() noexcept { ++inputs_; }
  // True, once, after each input.
  [[nodiscard]] bool take() noexcept {
    if (spent_ == inputs_) return false;
    spent_ = inputs_;
    return true;
  }
  [[nodiscard]] bool available() const noexcept { return spent_ != inputs_; }

 private:
  std::uint64_t inputs_ = 0;
  std::uint64_t spent_ = 0;
};

}  // namespace shell
