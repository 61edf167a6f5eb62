// Follows WebKit downloads of the shell's windows from start to end, and keeps the notices about
// what a window refused. A started download becomes an item that waits for the server's answer;
// then it is judged, and either gets a temporary file and a row, or is cancelled with its address
// kept in a notice. Failure and completion meet in one closing step, which frees the item once it
// has no row. What the user asks for again is noted as a grant first, so that the new start is
// known as theirs. Destroying a row can free the item or notice behind it, so whatever is needed
// afterwards is copied before.
#define G_LOG_DOMAIN "qx-shell"

#include "downloads.hpp"

#include <deque>
#include <string_view>

#include <glib/gstdio.h>

#include "accessibility.hpp"
#include "download_strip.hpp"
#include "gobject_ptr.hpp"
#include "rendering_probe.hpp"
#include "shell_backend/accessible_names.hpp"
#include "shell_backend/download_plan.hpp"
#include "shell_backend/problem_log.hpp"

namespace shell::gtk {

using DownloadState = downloads::State;

// One download, owned by `items_` from its start until it has ended and its row is gone. Signal
// handlers, the ticker and the row's buttons hold its bare address, so it must not move or be
// freed while they can still fire.
struct Downloads::Item {
  Downloads* owner = nullptr;
  // A reference of its own: the progress, response and byte counts are still read from it after
  // the download has ended.
  GObjectPtr<WebKitDownload> download;
  std::string label;
  std::string name;        // the final file name
  std::string final_path;  // reserved while running
  // Empty until decide() has let the download through, which is how failed() and the destructor
  // know whether there is a file to remove.
  std::string temp_path;
  DownloadState state = DownloadState::Running;
  std::string reason;  // why it failed
  // What is known of who asked, until the answer is there; the address is
  // asked for again when the user tries again.
  std::string uri;
  NavigationKind navigation = NavigationKind::Other;
  bool user_gesture = false;
  // Set when the start matched a grant from fetch_for_user(); decide() then names the user as the
  // asker instead of leaving the asker at its default.
  bool by_user = false;
  DownloadRow row;  // weak: goes with the window
  // While it runs: the row's amount and time left told afresh each second,
  // also when nothing arrives.
  guint ticker = 0;
};

// What one window has to say about one kind of refusal. `notices_` holds at most one for each pair
// of label and kind, and it lives exactly as long as its row: the row's "destroy" handler erases
// it.
struct Downloads::Notice {
  Downloads* owner = nullptr;
  std::string label;
  NoticeKind kind = NoticeKind::Download;
  // The site the text and button names speak of. A refusal for another host replaces the notice,
  // except for the Several kind, which stays as it is.
  std::string host;
  NoticeRow row;  // weak: goes with the window
  // Starts at 0 and is raised by the caller of notice() on each refusal; it can be larger than the
  // number of addresses kept.
  std::size_t count = 0;
  std::vector<std::string> uris;  // the last one is the one "Download anyway" fetches
  // A blocked page's as well; the latest refusal replaces the one before, so the button opens only
  // the last.
  std::function<void()> open;     // a blocked window's
};

namespace {

// The navigations a view asked for lately, for the downloads they become.
struct Navigation {
  std::string uri;
  NavigationKind kind = NavigationKind::Other;
  bool user_gesture = false;
};
constexpr char NAVIGATIONS_KEY[] = "qx-download-navigations";
// Bounds the list for a view whose navigations never become downloads: the 33rd pushes out the
// oldest.
constexpr std::size_t NAVIGATIONS_KEPT = 32;
using Navigations = std::deque<Navigation>;

// Hangs the list on the view itself, made at first use, so it is freed with the view and no table
// of views has to be kept in step.
Navigations& navigations_of(WebKitWebView* view) {
  auto* kept = static_cast<Navigations*>(g_object_get_data(G_OBJECT(view), NAVIGATIONS_KEY));
  if (!kept) {
    kept = new Navigations();
    g_object_set_data_full(G_OBJECT(view), NAVIGATIONS_KEY, kept,
                           [](gpointer data) { delete static_cast<Navigations*>(data); });
  }
  return *kept;
}

// Every frame's navigation, the top frame's and the others', as WebKit
// asks about it: what it was and whether a gesture is behind it. Nothing
// says which frame asked.
gboolean on_navigation_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer) {
  // New-window and response decisions pass through unrecorded. Every path returns FALSE, since
  // this handler only watches: the decision is left to the other handlers and WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return FALSE;
  Navigations& kept = navigations_of(view);
  kept.push_back({uri, navigation_kind(webkit_navigation_action_get_navigation_type(action)),
                  webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (kept.size() > NAVIGATIONS_KEPT) kept.pop_front();
  return FALSE;
}

// The latest navigation to `uri` the view asked for, used up; none is no
// gesture and no kind.
Navigation take_navigation(WebKitWebView* view, const std::string& uri) {
  // A download that no view started has no navigation to match, and there is no object to look up
  // the list on.
  if (!view) return {};
  Navigations& kept = navigations_of(view);
  // Searched from the newest end, because the same address may have been visited before: with a
  // reload and then a clicked link to one address, the link is the one taken.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->uri != uri) continue;
    Navigation found = std::move(*it);
    // A reverse iterator's base() is one element further on than the element it stands for, so the
    // step comes first: std::next(it).base() points at the very entry found. Erasing it keeps a
    // later download of the same address from borrowing this one's gesture.
    kept.erase(std::next(it).base());
    return found;
  }
  return {};
}

// The desktop's default handler for the file's type (or the file manager
// for a folder): nothing downloaded is ever run by us. Asynchronous: the
// handler's look-up may go over the bus.
void launch_default(const std::string& uri) {
  GObjectPtr<GAppLaunchContext> context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  clean_launch_environment(context.get());
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the copy made for the call, so it is freed whether the launch worked or not;
        // until then the copy keeps the address for the error text after the caller's string has
        // gone.
        std::unique_ptr<std::string> target(static_cast<std::string*>(data));
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri_finish(result, GErrorOut(error)))
          log_problem(downloads::cannot_open_text(*target, error_text(error)));
      },
      new std::string(uri));
}

}  // namespace

NavigationKind navigation_kind(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationKind::Link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationKind::Form;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::FormAgain;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER: return NavigationKind::Other;
  }
  // Reached only by a value outside the cases above, which then counts as no particular kind. With
  // no default case, a compiler that checks enum switches can point out a newly added type.
  return NavigationKind::Other;
}

// Bridges from C signals to the methods of `Downloads`. The last argument is the pointer given at
// connection: the `Downloads` itself for a start, otherwise an `Item` or a `Notice`, which leads
// back through `owner`.
struct DownloadCallbacks {
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    static_cast<Downloads*>(self)->started(download);
  }
  static gboolean on_decide(WebKitDownload*, gchar* suggested, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    return it->owner->decide(*it, suggested) ? TRUE : FALSE;
  }
  static void on_progress(GObject*, GParamSpec*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->update_row(*it);
  }
  static void on_received(WebKitDownload*, guint64, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->update_row(*it);
  }
  static void on_failed(WebKitDownload*, GError* error, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->failed(*it, error);
  }
  static void on_finished(WebKitDownload*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->finished(*it);
  }
  static void on_cancel(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    // Only asks WebKit to stop. The state, the temporary file and the row are dealt with when the
    // "failed" signal comes back with the cancelled error, so there is one path for every cancel.
    if (it->state == DownloadState::Running) webkit_download_cancel(it->download.get());
  }
  static void on_dismiss(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    if (!it->row.row) return;
    g_debug("download %s: dismissed", it->name.c_str());
    // Last, because it destroys the row, and on_row_destroyed() then frees an item that has ended.
    dismiss_download_row(it->row);
  }
  static void on_retry(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->retry(*it);
  }
  static void on_open(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    GCharPtr uri(g_filename_to_uri(it->final_path.c_str(), nullptr, nullptr));
    // The address is null when the path cannot be written as a URI, for example when it is not
    // absolute; the click then does nothing.
    if (uri) launch_default(uri.get());
  }
  static void on_folder(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    GCharPtr dir(g_path_get_dirname(it->final_path.c_str()));
    GCharPtr uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
    if (uri) launch_default(uri.get());
  }
  static void on_row_destroyed(GtkWidget*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    // The strip is told while the row's pointers are still there, and they are cleared before
    // anything else can use them. A running download outlives its row, as when its window closes,
    // and ended() frees it later; one that has ended has nothing left to wait for.
    download_row_gone(it->row);
    it->row = {};
    if (it->state != DownloadState::Running) it->owner->forget(it);
  }
  static void on_notice_act(GtkButton*, gpointer notice) {
    auto* n = static_cast<Downloads::Notice*>(notice);
    n->owner->notice_acted(*n, true);
  }
  static void on_notice_other(GtkButton*, gpointer notice) {
    auto* n = static_cast<Downloads::Notice*>(notice);
    n->owner->notice_acted(*n, false);
  }
  static void on_notice_destroyed(GtkWidget*, gpointer notice) {
    auto* n = static_cast<Downloads::Notice*>(notice);
    // Needs the row's pointer, so it must come before the erase below, which frees `n`.
    strip_row_gone(n->row.row);
    // Goes with its row (the window's end, or an answer).
    n->owner->notices_.erase({n->label, n->kind});
  }
};

Downloads::Downloads(WebKitWebContext* context, Notifier& notifier, Hooks hooks)
    : context_(context), notifier_(notifier), hooks_(std::move(hooks)) {
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(DownloadCallbacks::on_started), this);
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  // The rows belong to their windows and may be destroyed later; their "destroy" handlers must not
  // then reach into notices that are gone.
  for (auto& [key, notice] : notices_)
    if (notice->row.row) g_signal_handlers_disconnect_by_data(notice->row.row, notice.get());
  for (auto& [raw, item] : items_) {
    if (item->ticker) g_source_remove(item->ticker);
    // Cut off before the cancel below, so that failed() does not run on an item being torn down.
    // That is also why the part file is removed here by hand.
    g_signal_handlers_disconnect_by_data(item->download.get(), raw);
    if (item->row.row) g_signal_handlers_disconnect_by_data(item->row.row, raw);
    if (item->state == DownloadState::Running) {
      webkit_download_cancel(item->download.get());
      if (!item->temp_path.empty()) g_unlink(item->temp_path.c_str());
    }
  }
}

void Downloads::attach(const std::string& label, GtkBox* column, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation_policy), nullptr);
  GtkWidget* strip = make_download_strip(column, GTK_WIDGET(view));
  strips_[label] = Strip{strip, make_notice_bar(column), view};
  auto* key = new std::string(label);
  g_signal_connect_data(
      strip, "destroy",
      G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Downloads*>(g_object_get_data(G_OBJECT(widget), "qx-downloads"));
        auto* name = static_cast<std::string*>(data);
        // The entry is erased only if it still holds this very strip: when another window has
        // since been attached under the same label, its entry stays.
        if (auto it = self->strips_.find(*name); it != self->strips_.end() && it->second.strip == widget)
          self->strips_.erase(it);
      }),
      key, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  g_object_set_data(G_OBJECT(strip), "qx-downloads", this);
}

std::string Downloads::folder() const {
  // Null when the desktop names no download folder; the empty string leaves the choice to
  // downloads::folder(), which also gets the home folder. Asked afresh each time, so finished()
  // may see another folder than decide() did.
  const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads::folder(configured ? configured : "", g_get_home_dir());
}

// Gathers who asked while that can still be matched, and connects the signals that carry the item
// on. No verdict is given here except for a download without a window.
void Downloads::started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const std::string label = view ? hooks_.window_of(view) : std::string();
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* raw_uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto item = std::make_unique<Item>();
  item->owner = this;
  // The signal only lends the download, so a reference is taken for as long as the item lives.
  item->download = GObjectPtr<WebKitDownload>::retain(download);
  item->label = label;
  item->uri = raw_uri ? raw_uri : "";
  // What asked for it: the navigation it came from (a link, a frame's own
  // address, a step in a frame's history), or the user's button.
  const Navigation navigation = take_navigation(view, item->uri);
  item->navigation = navigation.kind;
  item->user_gesture = navigation.user_gesture;
  // Several grants can wait for one window, so all entries under the label are looked through for
  // this address. One start uses up one grant: two grants for the same address cover two
  // downloads, and a third counts as the page's own.
  if (auto granted = granted_.find(label); granted != granted_.end()) {
    for (auto it = granted; it != granted_.end() && it->first == label; ++it) {
      if (it->second != item->uri) continue;
      item->by_user = true;
      granted_.erase(it);
      break;
    }
  }
  // Without a window there is no judge, strip or notice to turn to. The item was never stored and
  // no handler is connected yet, so it is simply dropped on return.
  if (label.empty()) {
    log_problem(refused_download_text("", item->uri));
    webkit_download_cancel(download);
    return;
  }
  // Taken before the move: the order in which arguments are evaluated is not fixed, so get() in
  // the same call could already give null. The address is the key by which forget() finds the
  // item.
  Item* raw = item.get();
  items_.emplace(raw, std::move(item));
  // Judged once the answer is there (where it comes from is evidence);
  // nothing is written before.
  g_signal_connect(download, "decide-destination", G_CALLBACK(DownloadCallbacks::on_decide), raw);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(DownloadCallbacks::on_progress), raw);
  // The amount received so far is counted after the progress is told.
  g_signal_connect(download, "received-data", G_CALLBACK(DownloadCallbacks::on_received), raw);
  g_signal_connect(download, "failed", G_CALLBACK(DownloadCallbacks::on_failed), raw);
  g_signal_connect(download, "finished", G_CALLBACK(DownloadCallbacks::on_finished), raw);
}

// Runs once the server has answered. Every path returns true, having either set a destination or
// cancelled, so no other handler picks a place for the file. After a cancel the item is left
// alone, since its end may free it.
bool Downloads::decide(Item& item, const gchar* suggested) {
  WebKitURIResponse* response = webkit_download_get_response(item.download.get());
  const gchar* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
  // After a redirect this differs from the address first asked for. The verdict and the refusal
  // text go by where the file comes from, while the notices keep `item.uri`, which is what is
  // fetched again.
  const std::string from = answered ? answered : item.uri;
  RequestEvidence evidence{
      .asker = {}, .navigation = item.navigation, .user_gesture = item.user_gesture, .response_url = from};
  if (item.by_user) evidence.asker.kind = Asker::Kind::User;
  switch (hooks_.judge(item.label, evidence)) {
    case Verdict::Allow:
      break;
    case Verdict::Ask:
      held(item.label, item.uri);
      webkit_download_cancel(item.download.get());
      return true;
    case Verdict::Refuse:
      // Only the server's pages and the application's own may put files on
      // this computer, and frames of other sites inside them only on a click.
      hooks_.refused(item.label, refused_download_text(item.label, from));
      blocked(item.label, item.uri);
      webkit_download_cancel(item.download.get());
      return true;
  }
  const std::string dir = folder();
  // Also returns 0 when the folder is already there; the mode applies only to folders it has to
  // make.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    log_problem(downloads::no_folder_text(dir));
    webkit_download_cancel(item.download.get());
    return true;
  }
  // A running download's final name is not on disk yet, so looking at the folder is not enough:
  // two downloads both suggesting report.pdf would pick the same path. `reserved_` holds the paths
  // already promised, from here until the download ends.
  downloads::Placed placed = downloads::place(dir, suggested ? suggested : "",
                                              [this](const std::string& path) { return reserved_.contains(path); });
  item.name = std::move(placed.name);
  item.final_path = std::move(placed.path);
  reserved_.insert(item.final_path);
  // Hidden and unique while it is written.
  item.temp_path = downloads::part_path(dir, item.name, g_random_int());
  GCharPtr uri(g_filename_to_uri(item.temp_path.c_str(), nullptr, nullptr));
  // Should a file of the temporary name exist after all, the download fails instead of writing
  // over it.
  webkit_download_set_allow_overwrite(item.download.get(), FALSE);
  webkit_download_set_destination(item.download.get(), uri.get());
  show_row(item);
  return true;
}

void Downloads::show_row(Item& item) {
  auto strip_it = strips_.find(item.label);
  // The window may have closed while the server was answering. The download then goes on without a
  // row, and ended() frees the item.
  if (strip_it == strips_.end()) return;
  item.row = add_download_row(strip_it->second.strip, item.name, item.final_path,
                              {.cancel = DownloadCallbacks::on_cancel,
                               .retry = DownloadCallbacks::on_retry,
                               .open = DownloadCallbacks::on_open,
                               .folder = DownloadCallbacks::on_folder,
                               .dismiss = DownloadCallbacks::on_dismiss,
                               .destroyed = DownloadCallbacks::on_row_destroyed,
                               .data = &item});
  g_debug("download %s: shown", item.name.c_str());
  update_row(item);
  if (item.ticker == 0)
    item.ticker = g_timeout_add_seconds(
        1,
        +[](gpointer data) -> gboolean {
          auto* it = static_cast<Item*>(data);
          if (it->state != DownloadState::Running || !it->row.row) {
            // Cleared before the source removes itself, so that forget() and the destructor do not
            // try to remove an id that no longer exists.
            it->ticker = 0;
            return G_SOURCE_REMOVE;
          }
          it->owner->update_row(*it);
          return G_SOURCE_CONTINUE;
        },
        &item);
}

void Downloads::update_row(Item& item) {
  if (!item.row.row) return;
  WebKitDownload* download = item.download.get();
  // A finished download shows a full bar whatever WebKit's estimate last said, as it may have had
  // no length to go by.
  const double fraction = item.state == DownloadState::Done ? 1.0 : webkit_download_get_estimated_progress(download);
  std::string text;
  if (item.state == DownloadState::Running) {
    const std::uint64_t received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    // 0 stands for an unknown length, both without a response and when the server announced none.
    const std::uint64_t total = response ? webkit_uri_response_get_content_length(response) : 0;
    // Nothing yet: the state's word until the first bytes.
    text = received == 0 ? std::string(downloads::state_text(item.state))
                         : accessible::running_amount_text(
                               received, total,
                               accessible::seconds_left(received, total, webkit_download_get_elapsed_time(download)));
  } else if (item.state == DownloadState::Failed) {
    text = accessible::failed_row_text(item.reason);
  } else {
    text = std::string(downloads::state_text(item.state));
  }
  // Logged only when the text changed and the download has ended; the ticks of a running one would
  // fill the log.
  if (show_download_state(item.row, fraction, text, item.state) && item.state != DownloadState::Running)
    g_debug("download %s: %s", item.name.c_str(), text.c_str());
}

void Downloads::retry(Item& item) {
  // A download with no known address cannot be asked for again.
  if (item.state != DownloadState::Failed || item.uri.empty()) return;
  g_debug("download %s: tried again", item.name.c_str());
  // The user's own click: the address is asked for again as theirs. The new
  // download gets its own row; the failed one makes room for it (and may
  // take the item with it).
  const std::string label = item.label;
  const std::string uri = item.uri;
  if (item.row.row) dismiss_download_row(item.row);
  fetch_for_user(label, uri);
}

// Also the end of every cancel, by the user or by decide(). A cancel leaves no reason and no log
// line; any other error, or none given, counts as a failure. The part file goes in both cases.
void Downloads::failed(Item& item, const GError* error) {
  if (item.state != DownloadState::Running) return;
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  if (!item.temp_path.empty()) g_unlink(item.temp_path.c_str());
  if (!cancelled) {
    item.reason = error && error->message ? error->message : "";
    log_problem(downloads::failed_text(item.name, item.reason));
  }
  ended(item, cancelled ? DownloadState::Cancelled : DownloadState::Failed);
}

// The one way out of Running. `reason` must be set before the call, as the row, the announcement
// and the desktop notice all read it. The item may be freed on return, so callers must not use it
// afterwards.
void Downloads::ended(Item& item, DownloadState state) {
  item.state = state;
  reserved_.erase(item.final_path);
  update_row(item);
  if (item.row.row)
    if (auto said = accessible::download_ended_announcement(item.name, state, item.reason))
      announce_to_screen_reader(item.row.status, *said);
  // A failure the user may not be looking at is told on the desktop too.
  if (state == DownloadState::Failed)
    notifier_.show(Notifier::Notice{std::string(accessible::FAILED_TITLE),
                                    accessible::failed_body(item.name, item.reason),
                                    {}},
                   nullptr);
  // With a row, the item stays for its buttons (Try again, Open) until the row is destroyed.
  // Without one nothing else would free it, so it goes now, as the last step.
  if (!item.row.row) forget(&item);
}

void Downloads::finished(Item& item) {
  // "finished" follows "failed" too.
  if (item.state != DownloadState::Running) return;
  downloads::Arrival arrival;
  arrival.received = webkit_download_get_received_data_length(item.download.get());
  if (WebKitURIResponse* response = webkit_download_get_response(item.download.get())) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // The headers are null when the answer did not come over HTTP. The coding goes along with the
    // two lengths because an encoded body's announced length need not match the bytes counted.
    const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    arrival.announced = webkit_uri_response_get_content_length(response);
    if (coding) arrival.content_coding = coding;
  }
  const std::string dir = folder();
  // The item's own name is no longer held against it.
  reserved_.erase(item.final_path);
  // The name is settled again now, against the folder as it is and the paths other downloads hold,
  // so it may differ from the one the row was opened with. The item takes over the result below.
  auto done = downloads::finish(arrival, item.temp_path, dir, item.name,
                                [this](const std::string& path) { return reserved_.contains(path); });
  if (!done) {
    log_problem(done.error());
    // The log gets the exact error, the row a reason for the user: the shortfall when fewer bytes
    // came than were announced, otherwise the general sentence.
    item.reason = downloads::short_of_announced(arrival.announced, arrival.received, arrival.content_coding)
                      .value_or("the file could not be saved");
    return ended(item, DownloadState::Failed);
  }
  item.name = done->name;
  item.final_path = done->path;
  ended(item, DownloadState::Done);  // may forget the item
  // Uses only locals, since the item may be gone by now.
  announce(done->name, done->path, dir);
}

void Downloads::announce(const std::string& name, const std::string& path, const std::string& dir) {
  GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder_uri(g_filename_to_uri(dir.c_str(), nullptr, nullptr));
  Notifier::Notice notice{std::string(downloads::FINISHED_TITLE),
                          name,
                          {{"default", std::string(downloads::OPEN_LABEL)},
                           {std::string(downloads::OPEN_ACTION), std::string(downloads::OPEN_LABEL)},
                           {std::string(downloads::FOLDER_ACTION), std::string(downloads::FOLDER_LABEL)}}};
  // The addresses are copied into the callback and `this` is not captured, because the
  // notification may be clicked long after the item, its row or the window has gone.
  notifier_.show(std::move(notice), [file = std::string(file_uri.get()), folder = std::string(folder_uri.get())](
                                        const std::string& action) {
    // The desktop's default handler for the file's type: nothing downloaded
    // is ever run by us.
    // A click on the notification itself opens the file.
    const std::string* uri = action == downloads::OPEN_ACTION || action == "default" ? &file
                             : action == downloads::FOLDER_ACTION                     ? &folder
                                                                                      : nullptr;
    if (uri) launch_default(*uri);
  });
}

// Finds the window's notice of this kind or makes one, and gives null when the window has no
// strip. A new one has a count of 0 but a text written for 1: the caller is expected to raise the
// count straight away.
Downloads::Notice* Downloads::notice(const std::string& label, NoticeKind kind, const std::string& host) {
  if (auto it = notices_.find({label, kind}); it != notices_.end()) {
    // Several keeps its one notice for the whole window, as its answer is about the window: files
    // held from a second host join the ones already waiting.
    if (it->second->host == host || kind == NoticeKind::Several) return it->second.get();
    // Another host: the notice starts again, about it.
    gtk_widget_destroy(it->second->row.row);
  }
  auto strip_it = strips_.find(label);
  if (strip_it == strips_.end()) return nullptr;
  auto made = std::make_unique<Notice>();
  made->owner = this;
  made->label = label;
  made->kind = kind;
  made->host = host;
  NoticeButtons buttons;
  std::string text;
  switch (kind) {
    case NoticeKind::Download:
      text = blocked_download_text(host, 1);
      buttons = {std::string(DOWNLOAD_ANYWAY_LABEL), download_anyway_name(host), "", dismiss_notice_name(host)};
      break;
    case NoticeKind::Window:
      text = blocked_popup_text(host, 1);
      buttons = {std::string(OPEN_WINDOW_LABEL), open_window_name(host), "", dismiss_notice_name(host)};
      break;
    case NoticeKind::Page:
      text = blocked_page_text(host, 1);
      buttons = {std::string(OPEN_PAGE_LABEL), open_page_name(host), "", dismiss_notice_name(host)};
      break;
    case NoticeKind::Several:
      text = several_downloads_text(host);
      buttons = {std::string(ALLOW_LABEL), allow_several_name(host), std::string(BLOCK_LABEL),
                 block_several_name(host)};
      break;
  }
  Notice* raw = made.get();
  made->row = add_notice_row(strip_it->second.bar, text, buttons,
                             {.act = DownloadCallbacks::on_notice_act,
                              .other = DownloadCallbacks::on_notice_other,
                              .destroyed = DownloadCallbacks::on_notice_destroyed,
                              .data = raw});
  g_debug("window %s: notice shown: %s", label.c_str(), text.c_str());
  notices_[{label, kind}] = std::move(made);
  return raw;
}

void Downloads::blocked(const std::string& label, const std::string& uri) {
  Notice* shown = notice(label, NoticeKind::Download, host_of(uri));
  if (!shown) return;
  ++shown->count;
  // Only the latest address is kept: after three refusals for one host the text counts 3, and the
  // button fetches the third.
  shown->uris.assign(1, uri);
  gtk_label_set_text(GTK_LABEL(shown->row.text), blocked_download_text(shown->host, shown->count).c_str());
  g_debug("window %s: downloads blocked: %zu", label.c_str(), shown->count);
}

// The download itself is cancelled by decide(), not paused; what waits is its address, fetched
// anew if the user allows it.
void Downloads::held(const std::string& label, const std::string& uri) {
  Notice* shown = notice(label, NoticeKind::Several, host_of(uri));
  if (!shown) return;
  ++shown->count;
  // Bounded: a page asking without end waits with its first few.
  if (shown->uris.size() < 64) shown->uris.push_back(uri);
  g_debug("window %s: a download waits for the user's answer", label.c_str());
}

void Downloads::blocked_window(const std::string& label, const std::string& url, std::function<void()> open) {
  blocked_to_open(NoticeKind::Window, label, url, std::move(open));
}

void Downloads::blocked_page(const std::string& label, const std::string& url, std::function<void()> open) {
  blocked_to_open(NoticeKind::Page, label, url, std::move(open));
}

void Downloads::blocked_to_open(NoticeKind kind, const std::string& label, const std::string& url,
                                std::function<void()> open) {
  Notice* shown = notice(label, kind, host_of(url));
  if (!shown) return;
  ++shown->count;
  shown->open = std::move(open);
  const std::string text = kind == NoticeKind::Page ? blocked_page_text(shown->host, shown->count)
                                                    : blocked_popup_text(shown->host, shown->count);
  gtk_label_set_text(GTK_LABEL(shown->row.text), text.c_str());
  g_debug("window %s: %s: %zu", label.c_str(),
          kind == NoticeKind::Page ? "pages blocked from its place" : "new windows blocked", shown->count);
}

void Downloads::fetch_for_user(const std::string& label, const std::string& uri) {
  auto strip_it = strips_.find(label);
  if (strip_it == strips_.end() || !strip_it->second.view) return;
  // Noted before the download is asked for, so that the grant is there when started() looks for it
  // by window and address.
  granted_.emplace(label, uri);
  WebKitDownload* download = webkit_web_view_download_uri(strip_it->second.view, uri.c_str());
  // The call hands over a reference that is not needed here: started() takes its own.
  if (download) g_object_unref(download);
}

// The answer is moved out of the notice first, because destroying the row frees the notice. The
// row also goes before anything is fetched or opened, so a new refusal caused by the answer gets a
// fresh notice.
void Downloads::notice_acted(Notice& notice, bool act) {
  // Each notice acts once: its row goes, and the notice with it.
  const std::string label = notice.label;
  const NoticeKind kind = notice.kind;
  std::vector<std::string> uris = std::move(notice.uris);
  std::function<void()> open = std::move(notice.open);
  const std::size_t count = notice.count;
  g_debug("window %s: notice %s", label.c_str(), act ? "acted on" : "dismissed");
  gtk_widget_destroy(notice.row.row);  // forgets the notice
  switch (kind) {
    case NoticeKind::Download:
      if (act && !uris.empty()) fetch_for_user(label, uris.back());
      break;
    case NoticeKind::Window:
    case NoticeKind::Page:
      if (act && open) open();
      break;
    case NoticeKind::Several:
      // The answer is passed on before the held downloads are asked for again. With 70 held,
      // allowing fetches the 64 addresses kept, while blocking reports all 70.
      hooks_.several(label, act);
      if (act) {
        for (const std::string& uri : uris) fetch_for_user(label, uri);
      } else {
        hooks_.refused(label, "blocked " + std::to_string(count) + " downloads in window " + label +
                                  " at the user's word");
      }
      break;
  }
}

void Downloads::forget(Item* item) {
  // Only compares the address, so an item already forgotten is not touched. WebKit may hold the
  // download longer and still send "finished" after "failed"; the ticker and handlers are
  // therefore cut off before the erase frees what they point to.
  auto it = items_.find(item);
  if (it == items_.end()) return;
  if (item->ticker) g_source_remove(item->ticker);
  g_signal_handlers_disconnect_by_data(item->download.get(), item);
  items_.erase(it);
}

}  // namespace shell::gtk
