/*
 * Puts an entry with an image and a menu in the desktop's tray and passes each chosen item's id to
 * one callback. Creation writes the image to a fresh folder, hands its path to the indicator and
 * shows the entry with an empty menu, which set_menu later replaces. Menu items reach the callback
 * through a pointer into the Tray object, so they depend on it staying alive. Image and folder are
 * removed by clean_up, at the latest from the destructor.
 */
#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// One per menu item, owned by its signal connection. `activate` points at the Tray's own member,
// not at a copy.
struct ItemData {
  Tray::Activate* activate;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  (*item->activate)(item->id);
}

// GLib calls this when the connection goes, as when its menu item is destroyed.
void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const TrayConfig& config, Activate on_activate) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_activate_ = std::move(on_activate);

  const std::string templ = std::string(g_get_user_runtime_dir()) + "/qx-rd-tray-XXXXXX";
  // g_mkdtemp_full writes the final name over the X's, so it needs a writable copy.
  GCharPtr folder(g_strdup(templ.c_str()));
  if (g_mkdtemp_full(folder.get(), 0700) == nullptr)
    return fail("cannot create the tray image folder in " + std::string(g_get_user_runtime_dir()));
  // Recorded before anything else can fail: an early return destroys `tray`, whose destructor then
  // removes the folder.
  tray->folder_ = folder.get();
  tray->image_path_ = tray->folder_ + "/tray.png";

  GErrorPtr error;
  const auto& png = config.image.png;
  if (!g_file_set_contents(tray->image_path_.c_str(), reinterpret_cast<const gchar*>(png.data()),
                           static_cast<gssize>(png.size()), GErrorOut(error)))
    return fail(error_text(error));

  tray->indicator_ = GObjectPtr<AppIndicator>::adopt(
      app_indicator_new(config.id.c_str(), tray->image_path_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->indicator_) return fail("cannot create the tray entry `" + config.id + "`");
  // The label (text beside the image) stays empty; the StatusNotifierItem
  // title is what tray hosts show as the entry's tooltip.
  if (config.tooltip) app_indicator_set_title(tray->indicator_.get(), config.tooltip->c_str());
  if (config.title) app_indicator_set_label(tray->indicator_.get(), config.title->c_str(), "");
  // An indicator needs a menu before it is shown; the setup hook gives it the real one.
  GtkWidget* empty = gtk_menu_new();
  app_indicator_set_menu(tray->indicator_.get(), GTK_MENU(empty));
  app_indicator_set_status(tray->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() { clean_up(); }

Result<> Tray::set_tooltip(std::string_view text) {
  app_indicator_set_title(indicator_.get(), std::string(text).c_str());
  return {};
}

Result<> Tray::set_menu(const Menu& menu) {
  // Builds a whole new menu each time; existing items are never updated in place.
  GtkWidget* gtk_menu = gtk_menu_new();
  for (const MenuItem& item : menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), new ItemData{&on_activate_, item.id},
                          free_item_data, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
  }
  // GTK widgets start hidden, so without this the menu would have no visible items.
  gtk_widget_show_all(gtk_menu);
  // The indicator takes its own reference to the menu.
  app_indicator_set_menu(indicator_.get(), GTK_MENU(gtk_menu));
  return {};
}

bool Tray::hosted() const {
  gboolean connected = FALSE;
  if (indicator_) g_object_get(indicator_.get(), "connected", &connected, nullptr);
  return connected == TRUE;
}

void Tray::clean_up() {
  // The file goes first, since rmdir removes only an empty folder. Clearing both paths makes a
  // second call, such as the destructor's, do nothing.
  if (!image_path_.empty()) ::unlink(image_path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  image_path_.clear();
  folder_.clear();
}

}  // namespace shell::gtk
