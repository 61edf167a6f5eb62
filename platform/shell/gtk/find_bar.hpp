#pragma once
// The find bar at the top of a window (Ctrl+F): an entry, previous and next,
// the number of matches and a close button. Typing searches the page
// (ignoring case, wrapping around its ends), Enter goes to the next match
// and Shift+Enter to the previous one, Escape closes the bar and gives the
// focus back to the page. Main thread only; the widgets belong to the
// window, this object to the window's record.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "gobject_ptr.hpp"
#include "shell_backend/find_matches.hpp"

namespace shell::gtk {

class FindBar {
 public:
  // A hidden bar packed at the top of `column` for the page of `view`;
  // `label` names the window in the log.
  FindBar(GtkBox* column, WebKitWebView* view, std::string label);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

  // Shows the bar, or when it is shown already, takes the focus back to it;
  // either way with its text selected, ready to be typed over.
  void open();

 private:
  struct Callbacks;

  void search();
  void step(FindStep step);
  void found(unsigned count);
  void not_found();
  void closed();
  void show(FindMatches matches, const std::string& text);

  std::string label_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitFindController> finder_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GtkWidget> entry_;
  GObjectPtr<GtkWidget> previous_;
  GObjectPtr<GtkWidget> next_;
  GtkWidget* count_ = nullptr;  // owned by the bar
  // The text searched last, and the steps sent (with the text each was
  // for) whose outcome the web view has yet to report (it reports them in
  // order).
  struct Pending {
    FindStep step;
    std::string text;
  };
  std::string searched_;
  std::deque<Pending> pending_;
  FindMatches matches_;
};

}  // namespace shell::gtk
