#pragma once
// The GTK side of page recovery: each window's web view and toplevel report
// what they do to the core's controller (shell_backend/page_recovery.hpp),
// and the widgets it asks for (the not-responding bar, the loading bar, the
// connecting notice) are drawn here. The rules are all the controller's.
//
// Main thread only. Each window's part lives as long as its web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "shell_backend/page_recovery.hpp"
#include "shell_backend/page_requests.hpp"

namespace shell::gtk {

// Whether the view's history (back or forward) holds a top document at `uri`.
[[nodiscard]] bool in_view_history(WebKitWebView* view, const char* uri);

class RecoveryViews final : public RecoveryActions {
 public:
  // The window's current top-frame document as the core knows it.
  using CurrentDocument = std::function<const Document*(std::string_view label)>;

  // `store` may be null (nothing is kept across runs); `spawn` starts a task
  // on a worker thread.
  RecoveryViews(WebKitWebContext* context, const CertificateExceptions* store, Clock& clock,
                PageRecovery::Runner spawn, CurrentDocument current);
  RecoveryViews(const RecoveryViews&) = delete;
  RecoveryViews& operator=(const RecoveryViews&) = delete;
  ~RecoveryViews() override;

  [[nodiscard]] PageRecovery& controller() { return controller_; }
  [[nodiscard]] const Document* current_document(std::string_view label) const { return current_(label); }
  // Who else could have asked for a window's next top document; and the
  // application's own loads, told before each starts.
  using Outsiders = std::function<ReplacementEvidence(std::string_view label)>;
  using AppLoad = std::function<void(std::string_view label, const std::string& uri)>;
  void set_outsiders(Outsiders outsiders, AppLoad app_load) {
    outsiders_ = std::move(outsiders);
    app_load_ = std::move(app_load);
  }
  [[nodiscard]] ReplacementEvidence outsiders(std::string_view label) const {
    return outsiders_ ? outsiders_(label) : ReplacementEvidence{};
  }

  // Puts `view` into `window` below the not-responding bar and over the
  // connecting notice, reports its loads, its web process and the window's
  // input and visibility, and loads `uri` (after the start-up gate; an empty
  // `uri` loads nothing: the view loads by itself).
  void attach(GtkWindow* window, WebKitWebView* view, std::string_view label, std::string uri);
  // The window was brought forward for a request from outside: its
  // certificate page's "Trust" waits for the user to come to the window.
  void presented_from_outside(GtkWindow* window);

  struct Views;

  // RecoveryActions
  void load(std::string_view label, const std::string& uri) override;
  void stop_loading(std::string_view label) override;
  void end_web_process(std::string_view label) override;
  void show_not_responding(std::string_view label, bool shown) override;
  void show_loading(std::string_view label, bool shown) override;
  void show_connecting(std::string_view label, std::optional<std::string> host) override;
  void focus_page(std::string_view label) override;
  void allow_certificate(const std::string& host, const std::string& certificate) override;
  bool same_certificate(const std::string& a, const std::string& b) override;

 private:
  Views* find(std::string_view label) const;

  WebKitWebContext* context_;  // the default context, not owned
  CurrentDocument current_;
  Outsiders outsiders_;
  AppLoad app_load_;
  std::map<std::string, Views*, std::less<>> views_;
  GNetworkMonitor* monitor_ = nullptr;  // GIO's singleton
  gulong network_handler_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  PageRecovery controller_;
};

}  // namespace shell::gtk
