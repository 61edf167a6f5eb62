#pragma once
// What a page asks of its window besides the bridge's calls (a download, a
// new window, a new top document, the screen, a password), judged by the
// document that asked where the platform names it, and otherwise by the
// browser's rules over what the engine tells: the kind of navigation,
// whether a click or key press is behind it, where the answer comes from,
// and the window's top document with its verdict. A request's Referer is
// not who asked: a frame's first request and a step back in a frame's
// history carry their embedder's, and careful pages send none. Those facts
// go in; a verdict comes out, and anything unknown is no.
//
// Pure functions and a per-window counter; main thread only, like the
// documents they read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell_backend/bridge_host.hpp"

namespace shell {

// Whether `url` is an address of `document`'s own: of the same origin as the
// document (a blob: address counts as the origin that made it), or, for one
// of the application's own pages, another of them. A document of the
// server's origin is a server document, wherever it sits.
[[nodiscard]] bool of_document(const Document& document, std::string_view url);

// How the engine says a request came about.
enum class NavigationKind : std::uint8_t {
  Link,         // a link followed (or clicked by script)
  Form,         // a form sent
  FormAgain,    // a form sent again
  BackForward,  // a step in the history
  Reload,       // the same address again
  Other,        // script's location, a frame's own address, window.open
};

// Who asked for a request, as far as the platform names it.
struct Asker {
  enum class Kind : std::uint8_t {
    Unknown,   // the platform does not say which frame asked
    Document,  // the asking frame's document (a platform that names it)
    User,      // the user, with a button of the application's own
  };
  Kind kind = Kind::Unknown;
  std::string_view url;                        // Document: its address
  DocumentTrust trust = DocumentTrust::Other;  // Document: its verdict
};

// What is known of a request that may write a file or open a window: the
// asker where the platform names it, otherwise the engine's facts. A
// Referer is never evidence: a frame's first request and a history step
// carry someone else's, and a careful page sends none.
struct RequestEvidence {
  Asker asker;
  NavigationKind navigation = NavigationKind::Other;
  bool user_gesture = false;      // the engine's word that a click or key press is behind it
  std::string_view response_url;  // where the answer comes from (the file's, the new window's address)
};

// Whether the evidence holds a user gesture: a history step or a reload
// repeats an old request and vouches for nothing.
[[nodiscard]] bool holds_gesture(const RequestEvidence& evidence) noexcept;

// The window's answer to a request.
enum class Verdict : std::uint8_t {
  Allow,
  Ask,     // the user decides, once for the window's document (several downloads)
  Refuse,  // shown in the window, with a way on
};

// What a window's page may ask of it, by the browser's rules when the
// asker is unknown, and the user's inputs that vouch for it. One per
// window; main thread only.
//
// Downloads, with the window's top document the server's (or the
// application's own): a known server document may, a known foreign one may
// not; an unknown asker may with a click or key press in the window (one
// download per input), or without one for a file served from the top
// document's own origin; the second such download since the user's last
// input asks the user, once for the document ("<host> wants to download
// several files"), and the answer stands for that document. Anything else
// is refused: a frame of another site never writes a file without a click.
//
// Pop-ups, with the server's page on show: a click or key press in the
// window opens one window (a known foreign asker none).
//
// The user's own button always may.
class PageAsks {
 public:
  // A click or key press of the user in the window (once per press, not
  // again when the page hands the key back).
  void input() noexcept;

  [[nodiscard]] Verdict download(const Document* top, const RequestEvidence& evidence);
  [[nodiscard]] Verdict popup(const Document* top, std::string_view view_url, const RequestEvidence& evidence);

  // The user's answer to "several files" for the document `id`.
  void several_downloads(DocumentId id, bool allowed) noexcept;

 private:
  [[nodiscard]] bool take(std::uint64_t& spent) noexcept;

  std::uint64_t inputs_ = 0;
  std::uint64_t popups_spent_ = 0;
  std::uint64_t downloads_spent_ = 0;
  unsigned quiet_downloads_ = 0;  // without a gesture, since the last input
  DocumentId answered_for_ = 0;
  bool several_allowed_ = false;
};

// What is known of who could have asked for a new top document in a window
// whose top document is the server's. The engine does not name the frame
// that asked; it tells the kind of navigation and what else is in the
// window. Where a load began before a redirect is not known well enough to
// go by: a load a page starts still shows the old address when it starts.
struct ReplacementEvidence {
  bool app_asked = false;        // the application's own load (the user's button, a start-up load)
  bool history_step = false;     // back or forward in the window's own history
  // Who else could have asked: a frame of another origin has been in the
  // top document, or a pop-up this window opened has shown a page of
  // another origin. The engine lets nothing else of another origin
  // navigate a window's top frame.
  bool foreign_frame = false;
  bool foreign_popup = false;
};

// Whether a response at `target_url` may replace the window's top document
// `current`. Anything but a server document may be replaced; so may a
// server document by one of the application's own pages (no remote page
// can load those) or by one of its own origin. A page of another origin
// takes its place only at the server's word: the application's load, a
// step in the window's history (each entry passed this rule when first
// loaded), or a load whose asker is unknown when
// nothing of another origin could have asked. A frame of another site or
// a pop-up's foreign page never puts its page in the server's place.
[[nodiscard]] bool may_replace_top_document(const Document* current, std::string_view target_url,
                                            const ReplacementEvidence& evidence);

// What a window keeps to tell `ReplacementEvidence`. Fed by the backend
// with the engine's facts; main thread only.
class ReplacementWatch {
 public:
  // A navigation the window's engine decides on, the top frame's or a
  // frame's (the engine does not say which); `redirect`: a server's
  // redirect of one under way.
  void navigation(std::string_view target, NavigationKind kind, bool redirect);
  // The application loads `uri` in the window: its answer, or where the
  // server of `uri` redirects that load, may take the window.
  void app_load(std::string_view uri);
  // A frame of another origin got a window in the top document `top`.
  void foreign_frame(DocumentId top);
  // The pop-up `label` this window opened shows a page; `foreign`: of
  // another origin than this window's top document. True when that makes
  // it count from now on.
  bool popup_page(std::string_view label, bool foreign);
  void popup_closed(std::string_view label);
  // The top frame committed a document.
  void committed();

  // The evidence for a response at `target` replacing `current`;
  // `in_history`: the window's history holds a top document at `target`
  // (a frame's own step back names its own address, which is no step in
  // the window's history unless the window showed it).
  [[nodiscard]] ReplacementEvidence evidence(const Document* current, std::string_view target,
                                             bool in_history) const;
  // Who else could have asked, with nothing known of the load itself.
  [[nodiscard]] ReplacementEvidence outsiders(const Document* current) const;

 private:
  struct Asked {
    std::string target;
    NavigationKind kind;
  };
  std::vector<Asked> asked_;                                // newest last, bounded
  std::string app_;
  bool app_next_ = false;   // the next navigation that is not a redirect is the application's
  bool app_chain_ = false;  // the navigations since then are that load's redirects
  std::vector<DocumentId> framed_;        // top documents with a frame of another origin, bounded
  std::vector<std::string> popups_;       // pop-ups on show that showed a foreign page
  bool popup_gone_ = false;               // one of them closed since the last commit
};

// Page fullscreen (element.requestFullscreen) is for the server's pages and
// the application's own.
[[nodiscard]] bool may_take_screen(const Document* top, std::string_view view_url);

// The sign-in dialog of HTTP authentication shows only for the origin that
// the window's top frame shows or loads (`view_url`), never for a frame or
// resource of another origin inside it; `asking_origin` is the origin (or
// any address of it) that asks. A proxy's request always shows.
[[nodiscard]] bool may_ask_for_password(std::string_view view_url, std::string_view asking_origin, bool proxy);

// The log's lines for what was refused (without the program's prefix), each
// address cut (cut_address) and one that is not known told as such: a page that is not the server's
// (`view_url`) asking for the screen; a response (`target`) in the place of
// the server's page in the window `label`; a
// password dialog for `asking` inside `view_url`. A refused replacement
// names what could have asked (`evidence`).
[[nodiscard]] std::string refused_screen_text(std::string_view view_url);
[[nodiscard]] std::string refused_replacement_text(std::string_view label, std::string_view target,
                                                   const ReplacementEvidence& evidence);
[[nodiscard]] std::string refused_password_text(std::string_view asking, std::string_view view_url);

// An address short enough for a log line or a notice: at most
// ADDRESS_KEPT characters of it, and how long it was.
inline constexpr std::size_t ADDRESS_KEPT = 120;
[[nodiscard]] std::string cut_address(std::string_view url);

// The host a notice names for `url` (a blob's maker's), or the address cut
// when it has none.
[[nodiscard]] std::string host_of(std::string_view url);

// The log's lines for a refused download and a refused new window in the
// window `label`.
[[nodiscard]] std::string refused_download_text(std::string_view label, std::string_view url);
[[nodiscard]] std::string refused_popup_text(std::string_view label, std::string_view url);

// The words of a window's notices of what it refused or asks, and of their
// buttons (each button's accessible name says which host it is about).
// `count` is how many the notice stands for (the last of them is the one
// its button acts on).
[[nodiscard]] std::string blocked_download_text(std::string_view host, std::size_t count);
[[nodiscard]] std::string blocked_popup_text(std::string_view host, std::size_t count);
[[nodiscard]] std::string several_downloads_text(std::string_view host);
[[nodiscard]] std::string blocked_page_text(std::string_view host, std::size_t count);
inline constexpr std::string_view DOWNLOAD_ANYWAY_LABEL = "Download anyway";
inline constexpr std::string_view OPEN_WINDOW_LABEL = "Open window";
inline constexpr std::string_view OPEN_PAGE_LABEL = "Open page";
inline constexpr std::string_view ALLOW_LABEL = "Allow";
inline constexpr std::string_view BLOCK_LABEL = "Block";
inline constexpr std::string_view NOTICE_DISMISS_TOOLTIP = "Dismiss";
[[nodiscard]] std::string download_anyway_name(std::string_view host);
[[nodiscard]] std::string open_window_name(std::string_view host);
[[nodiscard]] std::string open_page_name(std::string_view host);
[[nodiscard]] std::string allow_several_name(std::string_view host);
[[nodiscard]] std::string block_several_name(std::string_view host);
[[nodiscard]] std::string dismiss_notice_name(std::string_view host);


}  // namespace shell
