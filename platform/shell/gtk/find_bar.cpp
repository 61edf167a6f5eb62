#define G_LOG_DOMAIN "qx-shell"

#include "find_bar.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "accessibility.hpp"
#include "shell_backend/accessible_names.hpp"
#include "window_parts.hpp"
#include "window_record.hpp"

namespace shell::gtk {

namespace {

// With wrap-around, a step past the last match goes on at the first, and a step back from the
// first goes to the last.
constexpr guint32 FIND_OPTIONS = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, std::string_view tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, std::string(tooltip).c_str());
  // An icon alone tells a screen reader nothing.
  set_accessible_name(button, std::string(tooltip));
  // The entry keeps the focus while the buttons are clicked.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

bool is_enter(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

// Names the search bar's own close button (it comes without a name), the
// one button inside `widget` that is not among `ours`.
void name_close_button(GtkWidget* widget, GtkWidget* ours) {
  struct Look {
    GtkWidget* ours;
  } look{ours};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer data) {
        auto* l = static_cast<Look*>(data);
        if (child == l->ours) return;
        if (GTK_IS_BUTTON(child)) {
          set_accessible_name(child, std::string(accessible::FIND_CLOSE_NAME));
          gtk_widget_set_tooltip_text(child, std::string(accessible::FIND_CLOSE_NAME).c_str());
        } else if (GTK_IS_CONTAINER(child)) {
          name_close_button(child, l->ours);
        }
      },
      &look);
}

}  // namespace

// Plain static functions with the signatures GTK's signals expect. Each gets the FindBar as its
// data pointer, and being nested they may reach its private members.
struct FindBar::Callbacks {
  static FindBar& of(gpointer data) { return *static_cast<FindBar*>(data); }

  static void on_changed(GtkSearchEntry*, gpointer data) { of(data).search(); }
  static void on_next(GtkWidget*, gpointer data) { of(data).step(FindStep::Next); }
  static void on_previous(GtkWidget*, gpointer data) { of(data).step(FindStep::Previous); }

  // Escape anywhere in the bar (the entry's own Escape closes the bar
  // through the search bar).
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    // The mask drops state bits such as Caps Lock and Num Lock; without it, Escape would not be
    // recognised while Num Lock is on.
    const guint modifiers =
        static_cast<guint>(event->state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_Escape && modifiers == 0) {
      // Only the mode is switched off here: the property's change calls on_mode, which runs
      // closed(), so the close button and Escape share one cleanup.
      gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(of(data).bar_.get()), FALSE);
      return TRUE;
    }
    return FALSE;
  }
  // Enter and Shift+Enter in the entry.
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (!is_enter(event->keyval)) return FALSE;
    const guint modifiers =
        static_cast<guint>(event->state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    if (modifiers == GDK_SHIFT_MASK) {
      of(data).step(FindStep::Previous);
      // TRUE stops the key here, so the entry does not also act on Enter.
      return TRUE;
    }
    if (modifiers == 0) {
      of(data).step(FindStep::Next);
      return TRUE;
    }
    // Enter with other modifiers, such as Ctrl+Enter, is left to the entry.
    return FALSE;
  }

  static void on_found(WebKitFindController*, guint count, gpointer data) { of(data).found(count); }
  static void on_failed(WebKitFindController*, gpointer data) { of(data).not_found(); }

  // A new page (or the same one reloaded) while the bar is open: its
  // matches are looked for and counted afresh.
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The text is usually unchanged after a load, and search() would return early if it still
    // equalled searched_.
    of(data).searched_.clear();
    of(data).search();
  }

  static void on_mode(GObject* bar, GParamSpec*, gpointer data) {
    // The property also changes when the bar opens; only the change to off needs cleaning up.
    if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) of(data).closed();
  }
};

FindBar::FindBar(GtkBox* column, WebKitWebView* view, std::string label)
    : label_(std::move(label)),
      view_(GObjectPtr<WebKitWebView>::retain(view)),
      finder_(GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(view))) {
  GtkWidget* bar = gtk_search_bar_new();
  gtk_widget_set_name(bar, FIND_BAR_NAME);
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 30);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), std::string(FIND_PLACEHOLDER).c_str());
  set_accessible_name(entry, std::string(FIND_PLACEHOLDER));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(buttons), GTK_STYLE_CLASS_LINKED);
  GtkWidget* previous = icon_button("go-up-symbolic", FIND_PREVIOUS_TOOLTIP);
  GtkWidget* next = icon_button("go-down-symbolic", FIND_NEXT_TOOLTIP);
  gtk_container_add(GTK_CONTAINER(buttons), previous);
  gtk_container_add(GTK_CONTAINER(buttons), next);
  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  gtk_label_set_xalign(GTK_LABEL(count_), 0.0F);
  gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  name_close_button(bar, row);
  // The count tells the entry's result.
  relate_described_by(entry, count_);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(entry));
  // The bar is there at once, not slid in: the keys typed right after
  // Ctrl+F must find the entry ready.
  if (GtkWidget* revealer = gtk_bin_get_child(GTK_BIN(bar)); revealer && GTK_IS_REVEALER(revealer))
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_NONE);

  gtk_box_pack_start(column, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(column, bar, 0);
  gtk_widget_show_all(bar);

  bar_ = GObjectPtr<GtkWidget>::retain(bar);
  entry_ = GObjectPtr<GtkWidget>::retain(entry);
  previous_ = GObjectPtr<GtkWidget>::retain(previous);
  next_ = GObjectPtr<GtkWidget>::retain(next);

  g_signal_connect(entry, "search-changed", G_CALLBACK(Callbacks::on_changed), this);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(Callbacks::on_entry_key), this);
  // Ctrl+G and Ctrl+Shift+G, as the entry knows them.
  g_signal_connect(entry, "next-match", G_CALLBACK(Callbacks::on_next), this);
  g_signal_connect(entry, "previous-match", G_CALLBACK(Callbacks::on_previous), this);
  g_signal_connect(previous, "clicked", G_CALLBACK(Callbacks::on_previous), this);
  g_signal_connect(next, "clicked", G_CALLBACK(Callbacks::on_next), this);
  g_signal_connect(bar, "key-press-event", G_CALLBACK(Callbacks::on_key), this);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(Callbacks::on_mode), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::on_load), this);
  g_signal_connect(finder_.get(), "found-text", G_CALLBACK(Callbacks::on_found), this);
  g_signal_connect(finder_.get(), "failed-to-find-text", G_CALLBACK(Callbacks::on_failed), this);
}

FindBar::~FindBar() {
  // Removes each handler whose data is this bar. The view and its find controller can outlive the
  // bar, and a later signal would otherwise reach a destroyed object.
  for (GObject* object : {G_OBJECT(view_.get()), G_OBJECT(finder_.get()), G_OBJECT(bar_.get()), G_OBJECT(entry_.get()),
                          G_OBJECT(previous_.get()), G_OBJECT(next_.get())})
    g_signal_handlers_disconnect_by_data(object, this);
}

void FindBar::open() {
  auto* bar = GTK_SEARCH_BAR(bar_.get());
  if (!gtk_search_bar_get_search_mode(bar)) {
    gtk_search_bar_set_search_mode(bar, TRUE);
    g_debug("window %s: find bar shown", label_.c_str());
    // The matches of the text still in the entry are marked again.
    searched_.clear();
    // The mode has to be on by now, since search() does nothing while the bar is closed.
    search();
  }
  gtk_widget_grab_focus(entry_.get());
  // Selecting the whole text lets the next typed character replace it, also when the bar was
  // already open.
  gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
}

void FindBar::search() {
  // A finished load, or the entry's delayed search-changed signal, can arrive while the bar is
  // closed; it must not mark matches in the page then.
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_.get()))) return;
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  // Enter may have searched for the text before the entry said it changed.
  if (text == searched_ && !text.empty()) return;
  searched_ = text;
  // Nothing is being looked for, so this is no failed search: count and error style are both
  // removed. Emptying the queue makes a report still on its way count for nothing.
  if (text.empty()) {
    webkit_find_controller_search_finish(finder_.get());
    matches_ = {};
    pending_.clear();
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry_.get()), GTK_STYLE_CLASS_ERROR);
    return;
  }
  // Queued before the controller is asked, so that the report finds its entry. After quick typing
  // of "ca" and "cat" the queue holds both, and the first report is matched with "ca".
  pending_.push_back({FindStep::First, text});
  webkit_find_controller_search(finder_.get(), text.c_str(), FIND_OPTIONS, FIND_MATCH_LIMIT);
}

void FindBar::step(FindStep step) {
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  if (text.empty()) return;
  // A text not yet searched, or not found last time (the page may have it
  // now): looked for afresh, and counted.
  if (text != searched_ || matches_.count == 0) {
    // When the same text had no match, searched_ still equals it, and search() would return
    // without asking the page again.
    searched_.clear();
    return search();
  }
  pending_.push_back({step, text});
  if (step == FindStep::Previous)
    webkit_find_controller_search_previous(finder_.get());
  else
    webkit_find_controller_search_next(finder_.get());
}

void FindBar::found(unsigned count) {
  // With nothing queued, the report belongs to a search that was dropped by emptying the entry or
  // closing the bar.
  if (pending_.empty()) return;
  const Pending done = std::move(pending_.front());
  pending_.pop_front();
  // Only a new text's report counts the matches; a step's says it found one.
  show(find_step_found(matches_, done.step, count), done.text);
}

void FindBar::not_found() {
  if (pending_.empty()) return;
  const Pending done = std::move(pending_.front());
  pending_.pop_front();
  // Empty matches give the entry its error style, and make the next step() on this text start a
  // fresh search.
  show({}, done.text);
}

void FindBar::show(FindMatches matches, const std::string& searched) {
  matches_ = matches;
  const std::string text = find_matches_text(matches);
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  // Heard while the focus stays in the entry.
  announce_to_screen_reader(count_, text);
  GtkStyleContext* style = gtk_widget_get_style_context(entry_.get());
  if (matches.count == 0)
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  else
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  g_debug("window %s: find bar says \"%s\" for \"%s\"", label_.c_str(), text.c_str(), searched.c_str());
}

void FindBar::closed() {
  webkit_find_controller_search_finish(finder_.get());
  // Reports that arrive after closing find an empty queue and are ignored. searched_ is left as it
  // is, because open() clears it before searching.
  pending_.clear();
  matches_ = {};
  // The keyboard goes back to the page, so that keys such as the arrows scroll it again.
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  g_debug("window %s: find bar closed", label_.c_str());
}


// ---- the window's part ------------------------------------------------------------

void GtkBackend::find_in_page(Window& window) {
  // The bar is built on the first request and then kept in the window's record; later requests
  // only open it.
  if (!window.find_bar) {
    // At the top of the column the page sits in.
    GtkWidget* column = gtk_bin_get_child(GTK_BIN(window.window));
    // A window whose child is missing or is not a box has no place for the bar, and the request is
    // dropped silently.
    if (!column || !GTK_IS_BOX(column)) return;
    window.find_bar = std::make_unique<FindBar>(GTK_BOX(column), window.view, window.label);
  }
  window.find_bar->open();
}

}  // namespace shell::gtk
