#define G_LOG_DOMAIN "qx-shell"

#include "downloads.hpp"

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

struct Downloads::Item {
  Downloads* owner = nullptr;
  GObjectPtr<WebKitDownload> download;
  std::string label;
  std::string name;        // the final file name
  std::string final_path;  // reserved while running
  std::string temp_path;
  DownloadState state = DownloadState::Running;
  std::string reason;  // why it failed
  // Who asked for it, judged again when the user tries again.
  std::string uri;
  std::string referrer;
  bool top_frame = false;
  DownloadRow row;  // weak: goes with the window
  // While it runs: the row's amount and time left told afresh each second,
  // also when nothing arrives.
  guint ticker = 0;
};

namespace {

// The addresses of the top frame's last response that becomes a download
// (request and response, which differ after a redirect), kept on the view
// until that download starts.
constexpr char TOP_RESPONSE_KEY[] = "qx-download-top-response";

using downloads::TopResponse;

// As WebKit decides: a response named an attachment becomes a download.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition && downloads::is_attachment(disposition);
}

gboolean on_response_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!response || !is_attachment(response)) {
    g_object_set_data(G_OBJECT(view), TOP_RESPONSE_KEY, nullptr);
    return FALSE;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const gchar* requested = request ? webkit_uri_request_get_uri(request) : nullptr;
  const gchar* answered = webkit_uri_response_get_uri(response);
  g_object_set_data_full(G_OBJECT(view), TOP_RESPONSE_KEY,
                         new TopResponse{requested ? requested : "", answered ? answered : ""},
                         [](gpointer data) { delete static_cast<TopResponse*>(data); });
  // WebKit's own handler makes it the download.
  return FALSE;
}

// Whether a download of `uri` is the top frame's response remembered on
// `view`; a match uses the memory up.
bool take_top_response(WebKitWebView* view, const std::string& uri) {
  auto* top = static_cast<TopResponse*>(g_object_get_data(G_OBJECT(view), TOP_RESPONSE_KEY));
  const bool matches = top && downloads::is_top_response(*top, uri);
  if (matches) g_object_set_data(G_OBJECT(view), TOP_RESPONSE_KEY, nullptr);
  return matches;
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
        std::unique_ptr<std::string> target(static_cast<std::string*>(data));
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri_finish(result, GErrorOut(error)))
          log_problem(downloads::cannot_open_text(*target, error_text(error)));
      },
      new std::string(uri));
}

std::string header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

}  // namespace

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
    if (it->state == DownloadState::Running) webkit_download_cancel(it->download.get());
  }
  static void on_dismiss(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    if (!it->row.row) return;
    g_debug("download %s: dismissed", it->name.c_str());
    dismiss_download_row(it->row);
  }
  static void on_retry(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    it->owner->retry(*it);
  }
  static void on_open(GtkButton*, gpointer item) {
    auto* it = static_cast<Downloads::Item*>(item);
    GCharPtr uri(g_filename_to_uri(it->final_path.c_str(), nullptr, nullptr));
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
    download_row_gone(it->row);
    it->row = {};
    if (it->state != DownloadState::Running) it->owner->forget(it);
  }
};

Downloads::Downloads(WebKitWebContext* context, Notifier& notifier, MayDownload may_download, WindowOf window_of)
    : context_(context),
      notifier_(notifier),
      may_download_(std::move(may_download)),
      window_of_(std::move(window_of)) {
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(DownloadCallbacks::on_started), this);
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  for (auto& [raw, item] : items_) {
    if (item->ticker) g_source_remove(item->ticker);
    g_signal_handlers_disconnect_by_data(item->download.get(), raw);
    if (item->row.row) g_signal_handlers_disconnect_by_data(item->row.row, raw);
    if (item->state == DownloadState::Running) {
      webkit_download_cancel(item->download.get());
      if (!item->temp_path.empty()) g_unlink(item->temp_path.c_str());
    }
  }
}

void Downloads::attach(const std::string& label, GtkBox* column, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_response_policy), nullptr);
  GtkWidget* strip = make_download_strip(column, GTK_WIDGET(view));
  strips_[label] = strip;
  auto* key = new std::string(label);
  g_signal_connect_data(
      strip, "destroy",
      G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        auto* self = static_cast<Downloads*>(g_object_get_data(G_OBJECT(widget), "qx-downloads"));
        auto* name = static_cast<std::string*>(data);
        if (auto it = self->strips_.find(*name); it != self->strips_.end() && it->second == widget)
          self->strips_.erase(it);
      }),
      key, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  g_object_set_data(G_OBJECT(strip), "qx-downloads", this);
}

std::string Downloads::folder() const {
  const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads::folder(configured ? configured : "", g_get_home_dir());
}

void Downloads::started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const std::string label = view ? window_of_(view) : std::string();
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* raw_uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = raw_uri ? raw_uri : "";
  // Who asked: the top frame's response, or the document the request names
  // as its referrer (a frame's own attachment, an <a download> link).
  std::string referrer = header(request, "Referer");
  bool top_frame = view != nullptr && take_top_response(view, uri);
  // Tried again from the strip: judged as the first attempt was, against
  // the document the window shows now.
  if (auto again = retries_.find(view); view && again != retries_.end() && again->second.uri == uri) {
    referrer = again->second.referrer;
    top_frame = again->second.top_frame;
    retries_.erase(again);
  }
  const DownloadSource source{top_frame, uri, referrer};
  if (label.empty() || !may_download_(label, source)) {
    // Only the server's pages and the application's own may put files on
    // this computer; frames of other sites inside them may not.
    log_problem(downloads::refused_text(uri));
    webkit_download_cancel(download);
    return;
  }
  auto item = std::make_unique<Item>();
  item->owner = this;
  item->download = GObjectPtr<WebKitDownload>::retain(download);
  item->label = label;
  item->uri = uri;
  item->referrer = referrer;
  item->top_frame = top_frame;
  Item* raw = item.get();
  items_.emplace(raw, std::move(item));
  g_signal_connect(download, "decide-destination", G_CALLBACK(DownloadCallbacks::on_decide), raw);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(DownloadCallbacks::on_progress), raw);
  // The amount received so far is counted after the progress is told.
  g_signal_connect(download, "received-data", G_CALLBACK(DownloadCallbacks::on_received), raw);
  g_signal_connect(download, "failed", G_CALLBACK(DownloadCallbacks::on_failed), raw);
  g_signal_connect(download, "finished", G_CALLBACK(DownloadCallbacks::on_finished), raw);
}

bool Downloads::decide(Item& item, const gchar* suggested) {
  const std::string dir = folder();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    log_problem(downloads::no_folder_text(dir));
    webkit_download_cancel(item.download.get());
    return true;
  }
  downloads::Placed placed = downloads::place(dir, suggested ? suggested : "",
                                              [this](const std::string& path) { return reserved_.contains(path); });
  item.name = std::move(placed.name);
  item.final_path = std::move(placed.path);
  reserved_.insert(item.final_path);
  // Hidden and unique while it is written.
  item.temp_path = downloads::part_path(dir, item.name, g_random_int());
  GCharPtr uri(g_filename_to_uri(item.temp_path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(item.download.get(), FALSE);
  webkit_download_set_destination(item.download.get(), uri.get());
  show_row(item);
  return true;
}

void Downloads::show_row(Item& item) {
  auto strip_it = strips_.find(item.label);
  if (strip_it == strips_.end()) return;
  item.row = add_download_row(strip_it->second, item.name, item.final_path,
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
  const double fraction = item.state == DownloadState::Done ? 1.0 : webkit_download_get_estimated_progress(download);
  std::string text;
  if (item.state == DownloadState::Running) {
    const std::uint64_t received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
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
  if (show_download_state(item.row, fraction, text, item.state) && item.state != DownloadState::Running)
    g_debug("download %s: %s", item.name.c_str(), text.c_str());
}

void Downloads::retry(Item& item) {
  if (item.state != DownloadState::Failed || item.uri.empty()) return;
  WebKitWebView* view = webkit_download_get_web_view(item.download.get());
  if (!view) return;
  g_debug("download %s: tried again", item.name.c_str());
  retries_[view] = Retry{item.uri, item.referrer, item.top_frame};
  // The new download gets its own row; the failed one makes room for it.
  const std::string uri = item.uri;
  if (item.row.row) dismiss_download_row(item.row);
  WebKitDownload* again = webkit_web_view_download_uri(view, uri.c_str());
  if (again) g_object_unref(again);
}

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
  if (!item.row.row) forget(&item);
}

void Downloads::finished(Item& item) {
  // "finished" follows "failed" too.
  if (item.state != DownloadState::Running) return;
  downloads::Arrival arrival;
  arrival.received = webkit_download_get_received_data_length(item.download.get());
  if (WebKitURIResponse* response = webkit_download_get_response(item.download.get())) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    arrival.announced = webkit_uri_response_get_content_length(response);
    if (coding) arrival.content_coding = coding;
  }
  const std::string dir = folder();
  // The item's own name is no longer held against it.
  reserved_.erase(item.final_path);
  auto done = downloads::finish(arrival, item.temp_path, dir, item.name,
                                [this](const std::string& path) { return reserved_.contains(path); });
  if (!done) {
    log_problem(done.error());
    item.reason = downloads::short_of_announced(arrival.announced, arrival.received, arrival.content_coding)
                      .value_or("the file could not be saved");
    return ended(item, DownloadState::Failed);
  }
  item.name = done->name;
  item.final_path = done->path;
  ended(item, DownloadState::Done);  // may forget the item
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

void Downloads::forget(Item* item) {
  auto it = items_.find(item);
  if (it == items_.end()) return;
  if (item->ticker) g_source_remove(item->ticker);
  g_signal_handlers_disconnect_by_data(item->download.get(), item);
  items_.erase(it);
}

}  // namespace shell::gtk
