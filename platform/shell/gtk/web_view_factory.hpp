#pragma once
// The windows' web views: all made alike (the windows' settings, the
// server's web context with its session and the bridge's module, the
// rendering mode chosen at start), and one of them made ahead: a spare view
// whose web process is already started, kept for the next window that
// opens, so that window's page starts loading at once instead of waiting
// for a new process and its sandbox. Each window still gets a process of its
// own.
//
// The spare has loaded nothing: its process was started by running a
// script in its empty first document, which leaves no history behind. What
// that document announces goes nowhere, and the window's first real
// document is named and judged like any other's. A spare whose process ends
// is dropped and made again when the application is idle.
//
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "gobject_ptr.hpp"
#include "shell_backend/rendering_policy.hpp"
#include "shell_backend/spare_view.hpp"

namespace shell::gtk {

class WebViewFactory {
 public:
  // `clock` times the quiet moment a spare is made in.
  WebViewFactory(WebKitWebContext* context, Acceleration acceleration, Clock& clock);
  WebViewFactory(const WebViewFactory&) = delete;
  WebViewFactory& operator=(const WebViewFactory&) = delete;
  ~WebViewFactory();

  struct Made {
    GObjectPtr<WebKitWebView> view;  // one reference of the caller's own
    bool spare = false;              // the spare, its process up
  };
  // A view for the new window `label`, whose page loads next: the spare
  // when one is ready, else a new one.
  Made for_window(std::string_view label);

  // What the windows' pages do decides when the next spare is made: only
  // while no page is loading, once one has loaded.
  void page_loading(std::string_view label);
  void page_settled(std::string_view label);
  void window_gone(std::string_view label);
  // The application is ending: the spare goes, and no other is made.
  void stop();

 private:
  [[nodiscard]] GObjectPtr<WebKitWebView> fresh() const;
  void make_spare();
  void spare_answered(WebKitWebView* view, bool up);
  void spare_ended(WebKitWebView* view);
  // Lets go of the spare's signals; gives the view.
  GObjectPtr<WebKitWebView> release_spare();

  WebKitWebContext* context_;  // the default context, not owned
  GObjectPtr<WebKitSettings> settings_;
  SpareKeeper keeper_;
  GObjectPtr<WebKitWebView> spare_;
  // Answers about a spare's process hold this weakly: they may come after
  // the factory is gone.
  std::shared_ptr<WebViewFactory*> self_;
};

}  // namespace shell::gtk
