#pragma once
// The Web Notifications API for the configured server's pages: their
// permission requests are granted without a prompt, their notifications go
// to the desktop, and a click on one brings its window to the front and is
// passed to the page. Every other page is refused. A request is judged by
// the verdict on the document that made it, waited for when it is not in
// yet. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

#include "notifier.hpp"
#include "shell_backend/bridge_host.hpp"

namespace shell::gtk {

class PageNotifications {
 public:
  struct Hooks {
    // The label of the window that holds `view`, or "".
    std::function<std::string(WebKitWebView*)> window_of;
    // Calls back with the trust of the window's current document.
    std::function<void(const std::string& label, BridgeHost::TrustWaiter)> when_judged;
    // The URL of the window's current document, or "".
    std::function<std::string(const std::string& label)> document_url;
    // Brings the window to the front.
    std::function<void(const std::string& label)> present;
  };

  PageNotifications(WebKitWebContext* context, Notifier& notifier, Hooks hooks);
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

  // Takes over the view's notification permission requests and notifications.
  void attach(WebKitWebView* view);
  // The window's top frame started a document: once it is judged the
  // server's, its origin is granted for the web processes started later.
  // (WebKit itself answers "denied" to a request made without a user
  // gesture from a page whose origin its process does not know as granted.)
  void document_started(const std::string& label);

 private:
  friend struct PageNotificationCallbacks;
  bool permission_requested(WebKitWebView* view, WebKitPermissionRequest* request);
  bool show(WebKitWebView* view, WebKitNotification* notification);
  void grant_origin(const std::string& url);
  void publish();

  WebKitWebContext* context_;
  Notifier& notifier_;
  Hooks hooks_;
  std::set<std::string> granted_;  // origins, as WebKit prints them
};

}  // namespace shell::gtk
