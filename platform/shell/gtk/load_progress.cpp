#include "load_progress.hpp"

#include <algorithm>
#include <string>

#include "accessibility.hpp"
#include "shell_backend/accessible_names.hpp"

namespace shell::gtk {
namespace {

constexpr char NAME[] = "load-progress";
// Thin and flat: no trough, no rounding, nothing of the theme's own bar but
// its accent colour.
constexpr char STYLE[] =
    "#load-progress, #load-progress trough {"
    "  min-height: 3px; margin: 0; padding: 0; border: none; border-radius: 0;"
    "  background: transparent; box-shadow: none; }"
    "#load-progress progress {"
    "  min-height: 3px; margin: 0; border: none; border-radius: 0; box-shadow: none;"
    "  background-image: none; background-color: @theme_selected_bg_color; }";

void style_once() {
  static bool done = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (done || !screen) return;
  done = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, STYLE, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds the provider from here on.
  g_object_unref(provider);
}

}  // namespace

LoadProgress make_load_progress(GtkWidget* page) {
  style_once();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), page);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_widget_set_name(bar, NAME);
  set_accessible_name(bar, std::string(accessible::LOAD_PROGRESS_NAME));
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_can_focus(bar, FALSE);
  // Shown while a load runs only, not by gtk_widget_show_all on the window.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), bar, TRUE);
  return {overlay, GTK_PROGRESS_BAR(bar)};
}

void show_load_progress(GtkProgressBar* bar, double fraction) {
  gtk_progress_bar_set_fraction(bar, std::clamp(fraction, 0.0, 1.0));
  gtk_widget_show(GTK_WIDGET(bar));
}

void hide_load_progress(GtkProgressBar* bar) { gtk_widget_hide(GTK_WIDGET(bar)); }

}  // namespace shell::gtk
