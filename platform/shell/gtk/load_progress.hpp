#pragma once
// The slim bar along the top edge of a window while its page loads, in the
// desktop's accent colour (the theme's colour for selected items). It lies
// over the page, so the page never moves, and every click goes through it.
// Main thread only; the widget belongs to its container.

#include <gtk/gtk.h>

namespace shell::gtk {

// Puts `page` into a new overlay with a hidden progress bar over its top
// edge; returns the overlay (to pack where the page would go) and the bar.
struct LoadProgress {
  GtkWidget* overlay = nullptr;
  GtkProgressBar* bar = nullptr;
};
[[nodiscard]] LoadProgress make_load_progress(GtkWidget* page);

// A load has started (shown, at `fraction`), moved on, or ended (hidden).
void show_load_progress(GtkProgressBar* bar, double fraction);
void hide_load_progress(GtkProgressBar* bar);

}  // namespace shell::gtk
