#include "tray/tray_controller.hpp"

#include <string>

#include "config/app_config.hpp"
#include "windows/window_opener.hpp"

namespace tray {

shell::Menu make_tray_menu() {
  const auto item = [](std::string_view id, std::string_view text) {
    return shell::MenuItem{.id = std::string(id), .text = std::string(text), .enabled = true};
  };
  shell::Menu menu;
  menu.items.push_back(item(OPEN_DASHBOARD_ID, "Open dashboard"));
  menu.items.push_back(item(OPEN_RECENT_ID, "Open recent machine"));
  menu.items.push_back(item(SHOW_MAIN_ID, "Show login window"));
  menu.items.push_back(item(QUIT_ID, "Quit"));
  return menu;
}

std::vector<shell::DesktopAction> make_desktop_actions() {
  return {
      {.name = "open-dashboard", .menu_id = std::string(OPEN_DASHBOARD_ID)},
      {.name = "open-recent", .menu_id = std::string(OPEN_RECENT_ID)},
      {.name = "show-login", .menu_id = std::string(SHOW_LOGIN_LAUNCH_ID)},
  };
}

TrayController::TrayController(const settings::SettingsStore& settings) : settings_(settings) {}

shell::Result<> TrayController::setup_tray(shell::Application& app) const {
  shell::Menu menu = make_tray_menu();
  // The menu handler is registered last, so a tooltip or menu call that fails returns before any
  // handler is in place.
  if (auto done = app.set_tray_tooltip(config::TRAY_ID, config::TRAY_TOOLTIP); !done) return done;
  if (auto done = app.set_tray_menu(config::TRAY_ID, std::move(menu)); !done) return done;
  // A copy, so the handler does not depend on this controller's lifetime.
  app.on_menu_event([controller = *this](shell::Application& a, std::string_view id) {
    controller.on_tray_menu_event(a, id);
  });
  return {};
}

void TrayController::on_tray_menu_event(shell::Application& app, std::string_view id) const {
  if (id == QUIT_ID) {
    app.exit(0);
    return;
  }
  // From the launcher (or a second start) no window may be a dead end; the
  // tray's own item leaves a closed connect window closed.
  const bool from_launcher = id == SHOW_LOGIN_LAUNCH_ID && !app.has_window(config::MAIN_WINDOW_LABEL);
  if (id == shell::REOPEN_EVENT_ID || from_launcher) {
    app.spawn([&app, &settings = settings_] { static_cast<void>(windows::reopen(app, settings)); });
    return;
  }
  if (id == SHOW_MAIN_ID || id == SHOW_LOGIN_LAUNCH_ID) {
    // The tray's item never re-creates the connect window once closed.
    if (!app.has_window(config::MAIN_WINDOW_LABEL)) return;
    static_cast<void>(app.show_window(config::MAIN_WINDOW_LABEL));
    static_cast<void>(app.focus_window(config::MAIN_WINDOW_LABEL));
    return;
  }
  if (id == OPEN_RECENT_ID) {
    // The read, too, belongs to the task: the keyring may be slow or locked.
    app.spawn([&app, &settings = settings_] {
      auto recent = settings.read_setting(settings::RECENT_MACHINE_URL);
      if (!recent) return;
      static_cast<void>(windows::open_window(app, settings, std::string(RECENT_LABEL), std::move(*recent),
                                             std::string(RECENT_TITLE)));
    });
    return;
  }
  if (id == OPEN_DASHBOARD_ID) {
    app.spawn([&app, &settings = settings_] { static_cast<void>(windows::open_dashboard(app, settings)); });
  }
}

}  // namespace tray
