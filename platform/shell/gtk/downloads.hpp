#pragma once
// Downloads: what a page of the configured server (or one of the
// application's own pages) downloads is saved into the user's download
// folder under a safe, unused name; it is written under a temporary name and
// renamed when complete, so a failed or cancelled download leaves no file.
// Each window shows its downloads in a strip at its bottom (the amount and
// time left while running, the reason of a failure with "Try again", Open
// and Show in folder once done); a finished or failed one is told by a
// desktop notification, the finished one's opening the file or its folder
// through the desktop's default handler. Downloads started by any
// other page, or by a frame of another site inside the server's page, are
// refused, in the window too: what was blocked and from which host, with
// "Download anyway" for the user's own click. Whether a download may go on
// is the window's (PageAsks), from the evidence this gathers: the kind of
// navigation and the engine's word on a gesture behind the request that
// became the download, and the address its answer came from. The names,
// the end of a download and the words are the core's (download_plan.hpp,
// page_requests.hpp); this maps WebKit's downloads to them and draws. The
// notices show in a bar above the page, a blocked new window's too.
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notifier.hpp"
#include "shell_backend/download_plan.hpp"
#include "shell_backend/page_requests.hpp"

namespace shell::gtk {

// What WebKit calls the way a navigation came about, in the core's words.
[[nodiscard]] NavigationKind navigation_kind(WebKitNavigationType type);

class Downloads {
 public:
  struct Hooks {
    // The window `label`'s verdict on a download (which it counts).
    std::function<Verdict(const std::string& label, const RequestEvidence& evidence)> judge;
    // The label of the window that holds `view`, or "".
    std::function<std::string(WebKitWebView* view)> window_of;
    // A refusal for the log, bounded per window.
    std::function<void(const std::string& label, std::string text)> refused;
    // The user answered "several files" in the window `label`.
    std::function<void(const std::string& label, bool allowed)> several;
  };

  Downloads(WebKitWebContext* context, Notifier& notifier, Hooks hooks);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Gives the window its strip, below the page in `column` (a vertical box),
  // and its notice bar above it, and keeps the navigations its frames ask
  // for, for the downloads they become.
  void attach(const std::string& label, GtkBox* column, WebKitWebView* view);

  // The window `label` refused a new window for `url`: a notice with "Open
  // window", which calls `open` on the user's click, once.
  void blocked_window(const std::string& label, const std::string& url, std::function<void()> open);
  // A page kept from taking the window's place; `open` loads it.
  void blocked_page(const std::string& label, const std::string& url, std::function<void()> open);

  struct Item;
  struct Notice;

 private:
  friend struct DownloadCallbacks;
  void started(WebKitDownload* download);
  bool decide(Item& item, const gchar* suggested);
  void finished(Item& item);
  void failed(Item& item, const GError* error);
  // The download is over in `state`: the row shows it, and an item without
  // a row is forgotten.
  void ended(Item& item, downloads::State state);
  // The desktop notification of a finished download.
  void announce(const std::string& name, const std::string& path, const std::string& dir);
  void show_row(Item& item);
  void update_row(Item& item);
  // A failed download asked for again, at the user's word.
  void retry(Item& item);
  void forget(Item* item);
  std::string folder() const;
  // The window's refused download `uri`, or one waiting for its answer.
  void blocked(const std::string& label, const std::string& uri);
  void held(const std::string& label, const std::string& uri);
  enum class NoticeKind { Download, Window, Several, Page };
  // A refused window or page at `url`, with `open` for the notice's button.
  void blocked_to_open(NoticeKind kind, const std::string& label, const std::string& url,
                       std::function<void()> open);
  // The notice of `kind` in the window `label`, made with `buttons` if new.
  Notice* notice(const std::string& label, NoticeKind kind, const std::string& host);
  void notice_acted(Notice& notice, bool act);
  // A download of `uri` in the window `label` that the user asked for.
  void fetch_for_user(const std::string& label, const std::string& uri);

  WebKitWebContext* context_;
  Notifier& notifier_;
  Hooks hooks_;
  gulong started_handler_ = 0;
  struct Strip {
    GtkWidget* strip = nullptr;     // weak
    GtkWidget* bar = nullptr;       // weak: the notices
    WebKitWebView* view = nullptr;  // weak: goes with the strip's window
  };
  std::map<std::string, Strip> strips_;  // by window label
  std::map<std::pair<std::string, NoticeKind>, std::unique_ptr<Notice>> notices_;
  // Addresses the user asked for, by window: their next download is theirs.
  std::multimap<std::string, std::string> granted_;
  std::map<Item*, std::unique_ptr<Item>> items_;
  std::set<std::string> reserved_;  // final paths of downloads in flight
};

}  // namespace shell::gtk
