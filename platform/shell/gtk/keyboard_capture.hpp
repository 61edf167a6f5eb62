#pragma once
// Keyboard capture in session windows on GTK: the seat's keyboard is grabbed
// while the window is focused on the server's page (on X11 a grab; GTK uses
// the keyboard-shortcuts-inhibit protocol for it on Wayland where the
// compositor offers it), a notice at the top of the page says how to let
// go, and keys still down when capture ends are released to the page. The
// rules are shell::KeyboardCapture's; this part maps GTK's events to them.
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell_backend/clock.hpp"

namespace shell::gtk {

class WindowCapture;
struct WindowCaptureDeleter {
  void operator()(WindowCapture* capture) const noexcept;
};
// Ends the capture and disconnects from the window's widgets.
using WindowCapturePtr = std::unique_ptr<WindowCapture, WindowCaptureDeleter>;

// Watches the toplevel's focus, state, grabs and keys and the view's clicks
// and dialogs for a window of `label`; null for a label that never
// captures. Connect it after the window's own handlers: a key or a
// password request they take for themselves never reaches the page (and
// they leave every key to the page while the keyboard is captured). The
// notice goes into the overlay the view sits in; `clock` times it.
[[nodiscard]] WindowCapturePtr watch_keyboard_capture(GtkWidget* toplevel, WebKitWebView* view,
                                                      const std::string& label, Clock& clock);

// The verdict on the window's top document: the server's page, or not (or
// not yet known).
void capture_server_page(WindowCapture& capture, bool server);

// The application asks for the window to be brought forward (opened,
// focused for a request, presented for a link): the focus that follows is
// not the user's switch to it and captures nothing.
void capture_presented(WindowCapture& capture);

// A dialog of the window's own that is a window of its own (the print
// dialog) opened or closed: the keyboard is released while it is open, and
// the focus coming back from it does not undo a release by the user.
// Nothing for null.
void capture_dialog(WindowCapture* capture, bool opened);

// Whether the window holds the keyboard now; then every key, the browser's
// own included, belongs to the page. False for null.
[[nodiscard]] bool keyboard_captured(const WindowCapture* capture);

}  // namespace shell::gtk
