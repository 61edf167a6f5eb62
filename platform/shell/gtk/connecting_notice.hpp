#pragma once
// What a window shows over its page while the top-level load has had no
// answer for a while: that it is connecting to the host, with Stop, in the
// desktop's colours (the theme's window background), instead of a blank
// page. A status for screen readers, announced when it appears. Main thread
// only; the widget belongs to its overlay.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace shell::gtk {

struct ConnectingNotice {
  GtkWidget* root = nullptr;  // hidden until shown
  GtkLabel* title = nullptr;
  GtkWidget* stop = nullptr;
};

// Adds a hidden notice over the page in `overlay` (below its other overlays);
// `stopped` runs when Stop is pressed.
[[nodiscard]] ConnectingNotice add_connecting_notice(GtkOverlay* overlay, std::function<void()> stopped);
// Puts it on show for `host` (the keyboard on Stop if `take_focus`), or away.
void show_connecting_notice(const ConnectingNotice& notice, const std::string& host, bool take_focus);
void hide_connecting_notice(const ConnectingNotice& notice);

}  // namespace shell::gtk
