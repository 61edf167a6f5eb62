/*
 * Answers F6 from a key handler on the toplevel that keeps nothing between presses but the page
 * and the `captured` question. Each press searches the widget tree afresh, pairs every part on
 * show with the widget that would take the focus, notes which part holds it now and leaves the
 * choice to next_part. Bars may therefore come and go freely, as long as they carry the header's
 * names.
 */
#include "window_parts.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "shell_backend/accessible_names.hpp"

namespace shell::gtk {
namespace {

using accessible::WindowPart;

struct Cycling {
  GtkWidget* page;  // weak: goes with the window
  // May be empty, which counts as not captured.
  std::function<bool()> captured;
};

struct Found {
  GtkWidget* hang_bar = nullptr;
  GtkWidget* find_bar = nullptr;
  GtkWidget* strip = nullptr;
};

// Visits internal children too, which gtk_container_get_children leaves out. Where two widgets
// share a name, the one visited last wins.
void find_parts(GtkWidget* widget, Found& found) {
  const char* name = gtk_widget_get_name(widget);
  if (name && std::strcmp(name, HANG_BAR_NAME) == 0) found.hang_bar = widget;
  if (name && std::strcmp(name, FIND_BAR_NAME) == 0) found.find_bar = widget;
  if (name && std::strcmp(name, DOWNLOAD_STRIP_NAME) == 0) found.strip = widget;
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer data) { find_parts(child, *static_cast<Found*>(data)); },
        &found);
}

// The first widget inside `widget` that takes the focus: an entry or a
// button on show.
GtkWidget* first_focusable(GtkWidget* widget) {
  if (!gtk_widget_is_visible(widget) || !gtk_widget_is_sensitive(widget)) return nullptr;
  if ((GTK_IS_ENTRY(widget) || GTK_IS_BUTTON(widget)) && gtk_widget_get_can_focus(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // The list is the caller's to free, the widgets in it are not.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) found = first_focusable(static_cast<GtkWidget*>(it->data));
  g_list_free(children);
  return found;
}

bool shown(GtkWidget* part) {
  if (!part || !gtk_widget_is_visible(part)) return false;
  // A closed search bar can still be a visible widget, so its search mode decides.
  if (GTK_IS_SEARCH_BAR(part)) return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(part)) != FALSE;
  return true;
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Cycling*>(data);
  // The mask drops Caps Lock and Num Lock: F6 with Num Lock on still cycles, while Ctrl+F6 leaves
  // a bit beyond Shift and passes through.
  const guint modifiers = static_cast<guint>(event->state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const bool f6 = event->keyval == GDK_KEY_F6;
  if (!f6 || (modifiers & ~static_cast<guint>(GDK_SHIFT_MASK)) != 0) return FALSE;
  if (self->captured && self->captured()) return FALSE;

  Found found;
  find_parts(window, found);
  struct Part {
    WindowPart part;
    GtkWidget* widget;
    GtkWidget* target;
  };
  std::vector<Part> parts;
  const auto add = [&](WindowPart part, GtkWidget* widget, GtkWidget* target) {
    // A part with nothing to focus is left out, so the cycle can't stop at it.
    if (shown(widget) && target) parts.push_back({part, widget, target});
  };
  add(WindowPart::HangBar, found.hang_bar, found.hang_bar ? first_focusable(found.hang_bar) : nullptr);
  add(WindowPart::FindBar, found.find_bar, found.find_bar ? first_focusable(found.find_bar) : nullptr);
  add(WindowPart::Page, self->page, self->page);
  add(WindowPart::Downloads, found.strip, found.strip ? first_focusable(found.strip) : nullptr);

  std::vector<WindowPart> order;
  std::optional<WindowPart> current;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  for (const Part& p : parts) {
    order.push_back(p.part);
    // The focus is usually on a descendant, such as a bar's entry; with no focus, `current` stays
    // empty.
    if (focus && (focus == p.widget || gtk_widget_is_ancestor(focus, p.widget))) current = p.part;
  }
  const auto next = accessible::next_part(order, current, (modifiers & GDK_SHIFT_MASK) != 0);
  if (!next) return FALSE;
  for (const Part& p : parts)
    if (p.part == *next) gtk_widget_grab_focus(p.target);
  return TRUE;
}

}  // namespace

void add_part_cycling(GtkWidget* window, GtkWidget* page, std::function<bool()> captured) {
  // Connected handlers run before the window's own key handling, so F6 is seen here before the
  // page gets it. The Cycling is freed with the connection.
  g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key), new Cycling{page, std::move(captured)},
                        [](gpointer data, GClosure*) { delete static_cast<Cycling*>(data); }, GConnectFlags{});
}

}  // namespace shell::gtk
