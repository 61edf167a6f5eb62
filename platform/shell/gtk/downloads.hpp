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
// refused. The names, the end of a download and the log's lines are the
// core's (download_plan.hpp); this maps WebKit's downloads to them and
// draws. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "notifier.hpp"
#include "shell_backend/download_plan.hpp"
#include "shell_backend/page_requests.hpp"

namespace shell::gtk {

class Downloads {
 public:
  // Whether the window `label` may keep a download from `source`.
  using MayDownload = std::function<bool(const std::string& label, const DownloadSource& source)>;
  // The label of the window that holds `view`, or "".
  using WindowOf = std::function<std::string(WebKitWebView* view)>;

  Downloads(WebKitWebContext* context, Notifier& notifier, MayDownload may_download, WindowOf window_of);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Gives the window its strip, below the page in `column` (a vertical box),
  // and tells apart the downloads that its top frame's responses become.
  void attach(const std::string& label, GtkBox* column, WebKitWebView* view);

  struct Item;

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
  // A failed download asked for again, as its first attempt was.
  void retry(Item& item);
  void forget(Item* item);
  std::string folder() const;

  WebKitWebContext* context_;
  Notifier& notifier_;
  MayDownload may_download_;
  WindowOf window_of_;
  gulong started_handler_ = 0;
  std::map<std::string, GtkWidget*> strips_;  // by window label; weak
  std::map<Item*, std::unique_ptr<Item>> items_;
  std::set<std::string> reserved_;  // final paths of downloads in flight
  // Downloads tried again from a strip, by view, until they start: who
  // asked for them the first time.
  struct Retry {
    std::string uri;
    std::string referrer;
    bool top_frame = false;
  };
  std::map<WebKitWebView*, Retry> retries_;
};

}  // namespace shell::gtk
