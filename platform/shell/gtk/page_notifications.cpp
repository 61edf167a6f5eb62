/*
 * Handles web notifications for the views given to attach(), which connects two signals on each.
 * Both handlers first turn the view into a window label, then leave the decision to a callback of
 * when_judged, so the outcome may come after the signal has returned. Origins judged the server's
 * collect in granted_, which only grows, and publish() hands that set to the web context. The
 * signals and callbacks carry a plain `this`, so the object has to outlive the context's and
 * views' signals and any pending verdict.
 */
#include "page_notifications.hpp"

#include <cstdio>

#include "gobject_ptr.hpp"
#include "shell_backend/notification_text.hpp"

namespace shell::gtk {

namespace {

// The notification service's id for a click on the notification itself.
constexpr char DEFAULT_ACTION[] = "default";

// Data for the "closed" handler of one notification. The notifier is borrowed and must still exist
// when the signal fires.
struct Shown {
  Notifier* notifier;
  Notifier::Handle handle;
};
}  // namespace

struct PageNotificationCallbacks {
  static void on_page_closed(WebKitNotification*, gpointer data) {
    const auto* shown = static_cast<Shown*>(data);
    shown->notifier->close(shown->handle);
  }
  // GLib runs this when the handler's closure goes away, so the Shown is freed even if "closed" is
  // never emitted.
  static void free_shown(gpointer data, GClosure*) { delete static_cast<Shown*>(data); }
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    return static_cast<PageNotifications*>(self)->permission_requested(view, request) ? TRUE : FALSE;
  }
  static void on_initialize(WebKitWebContext*, gpointer self) { static_cast<PageNotifications*>(self)->publish(); }
  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
    return static_cast<PageNotifications*>(self)->show(view, notification) ? TRUE : FALSE;
  }
};

PageNotifications::PageNotifications(WebKitWebContext* context, Notifier& notifier, Hooks hooks)
    : context_(context), notifier_(notifier), hooks_(std::move(hooks)) {
  // WebKit asks for the granted origins whenever it starts a web process.
  g_signal_connect(context_, "initialize-notification-permissions",
                   G_CALLBACK(PageNotificationCallbacks::on_initialize), this);
}

// Passes the whole set each time, not just the newest origin, since the same call also answers
// WebKit's initialize signal.
void PageNotifications::publish() {
  GList* allowed = nullptr;
  for (const std::string& granted : granted_)
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(granted.c_str()));
  webkit_web_context_initialize_notification_permissions(context_, allowed, nullptr);
  // The list and its origin references still belong to this function after the call, so both are
  // released here.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void PageNotifications::attach(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(PageNotificationCallbacks::on_permission), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(PageNotificationCallbacks::on_show), this);
}

void PageNotifications::document_started(const std::string& label) {
  // The label is copied because the callback may run after the caller's string is gone. The URL is
  // asked for inside the callback, when the verdict is known.
  hooks_.when_judged(label, [this, label](DocumentTrust trust) {
    if (trust == DocumentTrust::Server) grant_origin(hooks_.document_url(label));
  });
}

bool PageNotifications::permission_requested(WebKitWebView* view, WebKitPermissionRequest* request) {
  // False lets the signal go on to other handlers, so other kinds of permission are not decided
  // here.
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return false;  // WebKit's default
  const std::string label = hooks_.window_of(view);

  // Without a window there is no document to judge, so the request is denied at once; true tells
  // WebKit that it has been answered.
  if (label.empty()) {
    webkit_permission_request_deny(request);
    return true;
  }
  // The signal only lends the request. This reference keeps it alive until the verdict arrives,
  // which may be after the handler has returned.
  GObjectPtr<WebKitPermissionRequest> held = GObjectPtr<WebKitPermissionRequest>::retain(request);
  hooks_.when_judged(label, [this, held, label](DocumentTrust trust) {
    if (trust == DocumentTrust::Server) {
      // The allow below answers this one request; granting the origin covers web processes started
      // later.
      grant_origin(hooks_.document_url(label));
      webkit_permission_request_allow(held.get());
    } else {
      webkit_permission_request_deny(held.get());
    }
  });
  return true;
}

// Web processes started from now on find the server's origin granted, so its
// pages see `Notification.permission` "granted" without asking. (WebKit hands
// the list to a web process when it starts it.)
void PageNotifications::grant_origin(const std::string& url) {
  if (url.empty()) return;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(url.c_str());
  if (!origin) return;
  GCharPtr text(webkit_security_origin_to_string(origin));
  // The set is keyed by the origin's text, so two pages that differ only in their path make one
  // entry, and publish() runs for the first alone. An origin with no text form is not recorded.
  if (text && granted_.insert(text.get()).second) publish();
  webkit_security_origin_unref(origin);
}

bool PageNotifications::show(WebKitWebView* view, WebKitNotification* notification) {
  const std::string label = hooks_.window_of(view);
  GObjectPtr<WebKitNotification> held = GObjectPtr<WebKitNotification>::retain(notification);
  // A page that got here holds the permission; the window's page must still
  // be the server's.
  hooks_.when_judged(label, [this, held, label](DocumentTrust trust) {
    // On any other verdict the page's notification is closed without reaching the desktop.
    if (trust != DocumentTrust::Server) {
      webkit_notification_close(held.get());
      return;
    }
    const gchar* title = webkit_notification_get_title(held.get());
    const gchar* body = webkit_notification_get_body(held.get());
    // Either text may be null, and a std::string must not be built from a null pointer, so an
    // empty string stands in.
    Notifier::Notice notice{title ? title : "", body ? body : "", {{DEFAULT_ACTION, std::string(notifications::PAGE_OPEN_LABEL)}}};
    // The handle exists only once show() returns, so the "closed" handler that needs it is
    // connected afterwards. Both callbacks hold a reference to the page's notification, which
    // keeps it valid for a click that comes much later.
    const Notifier::Handle handle = notifier_.show(
        std::move(notice),
        [this, held, label](const std::string& action) {
          if (action != DEFAULT_ACTION) return;
          hooks_.present(label);
          webkit_notification_clicked(held.get());
        },
        [held] { webkit_notification_close(held.get()); });
    // The page closed it (or its document went): take it off the desktop.
    g_signal_connect_data(held.get(), "closed", G_CALLBACK(PageNotificationCallbacks::on_page_closed),
                          new Shown{&notifier_, handle}, &PageNotificationCallbacks::free_shown, GConnectFlags{});
  });
  // True even while the verdict is pending: it stops WebKit from showing the notification itself.
  return true;
}

}  // namespace shell::gtk
