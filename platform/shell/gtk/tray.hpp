#pragma once
// The application's one tray entry: a StatusNotifierItem through
// libayatana-appindicator with a GTK menu. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gobject_ptr.hpp"

#include "shell/application.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

typedef struct _AppIndicator AppIndicator;

namespace shell::gtk {

class Tray {
 public:
  using Activate = std::function<void(std::string_view id)>;

  // Writes the image into a private runtime folder (the indicator takes a
  // file) and exports the entry on the session bus.
  static Result<std::unique_ptr<Tray>> create(const TrayConfig& config, Activate on_activate);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  Result<> set_tooltip(std::string_view text);
  Result<> set_menu(const Menu& menu);
  // Whether a tray host (a StatusNotifierWatcher) shows the entry.
  [[nodiscard]] bool hosted() const;
  // Removes the image file and its folder.
  void clean_up();

 private:
  Tray() = default;
  std::string folder_;
  std::string image_path_;
  GObjectPtr<AppIndicator> indicator_;
  Activate on_activate_;
};

}  // namespace shell::gtk
