#pragma once
// What the application keeps for each of its windows. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "find_bar.hpp"
#include "gtk_backend.hpp"
#include "keyboard_capture.hpp"
#include "shell_backend/page_dialogs.hpp"
#include "shell_backend/page_key_returns.hpp"
#include "shell_backend/page_requests.hpp"
#include "shell_backend/window_places.hpp"

namespace shell::gtk {

struct GtkBackend::Window {
  std::string label;
  GtkWidget* window = nullptr;    // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;  // owned by the window
  GtkBackend* app = nullptr;
  // The toplevel covers the screen (F11 or an element of the page).
  bool fullscreen = false;
  // An element of the page asked for the screen (requestFullscreen).
  bool element_fullscreen = false;
  // Clicks and key presses in the window, each good for one pop-up and one
  // download; the window's answers on what its page asks.
  PageAsks asks;
  // Who could have asked for a new top document; for a pop-up a page
  // opened (it has window.opener), the opener's label.
  ReplacementWatch replacement;
  std::string opener;
  // Where the user left the window (its size out of the maximised and
  // fullscreen states), once the window manager placed it; kept for the
  // label when it closes.
  WindowPlace place;
  bool place_known = false;
  bool remember_place = false;
  // Key presses the view sent to the page, for their way back.
  PageKeyReturns key_returns;
  // The find bar, made on the first Ctrl+F.
  std::unique_ptr<FindBar> find_bar;
  // The desktop's print dialog is open for the window's page.
  bool printing = false;
  // The page's print requests refused while the window was in the background.
  RefusalCount print_refusals;
  // The top document (its id) that said it is about to read the clipboard,
  // 0 for none; good for the engine's next request only.
  std::uint64_t clipboard_asked = 0;
  // Session windows only: the keyboard capture while on the server's page.
  WindowCapturePtr capture;
};

}  // namespace shell::gtk
