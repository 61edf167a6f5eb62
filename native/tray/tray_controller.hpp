#pragma once
// The tray entry's menu and its actions: open the dashboard, reopen the most
// recent machine, show the login (connect) window, quit.
//
// Ownership: the controller borrows the settings store, which must outlive
// the application (the registered menu handler and the tasks it starts use
// it). The controller itself may go away after `setup_tray`: the handler it
// registers holds its own copy. No state, no lock.
//
// Threads: both operations run on the main thread. The handler does quit
// and show_main there, and starts open_recent and open_dashboard as detached
// tasks that drop their result (open_recent reads the setting in its task:
// the keyring may be slow or locked).

#include <string_view>
#include <vector>

#include "settings/settings_store.hpp"
#include "shell/application.hpp"
#include "shell/builder.hpp"
#include "shell/result.hpp"

namespace tray {

inline constexpr std::string_view OPEN_DASHBOARD_ID = "open_dashboard";
inline constexpr std::string_view OPEN_RECENT_ID = "open_recent";
inline constexpr std::string_view SHOW_MAIN_ID = "show_main";
// The launcher's "Show login window": the tray item's, but with no `main`
// window it brings another window to work in (windows::reopen).
inline constexpr std::string_view SHOW_LOGIN_LAUNCH_ID = "show_login_launch";
inline constexpr std::string_view QUIT_ID = "quit";

inline constexpr std::string_view RECENT_LABEL = "recent";
inline constexpr std::string_view RECENT_TITLE = "QX Remote Desktop";

// The four items, in menu order: enabled, no shortcut.
[[nodiscard]] shell::Menu make_tray_menu();

// The same items for desktops that show no tray: the launcher entry's
// actions, which run the menu handler with the item's id. Quit is not one.
//   open-dashboard  open_dashboard
//   open-recent     open_recent
//   show-login      show_login_launch
[[nodiscard]] std::vector<shell::DesktopAction> make_desktop_actions();

class TrayController {
 public:
  explicit TrayController(const settings::SettingsStore& settings);

  // The setup hook: gives the configured tray entry its tooltip and menu and
  // registers `on_tray_menu_event` as the application's menu handler. The
  // first failing shell call ends it with that call's error text.
  [[nodiscard]] shell::Result<> setup_tray(shell::Application& app) const;

  // Acts on a menu item's id (exact, case-sensitive); unknown ids do nothing.
  //   quit            app.exit(0)
  //   show_main       show, then focus, the `main` window if it exists;
  //                   failures ignored, never re-created
  //   open_recent     a task reads recent_machine_url; nothing stored:
  //                   nothing; else it opens it in `recent`, "QX Remote Desktop"
  //   open_dashboard  a task runs windows::open_dashboard
  //   show_login_launch  as show_main when `main` exists, else a task runs
  //                   windows::reopen
  //   shell::REOPEN_EVENT_ID  a task runs windows::reopen
  void on_tray_menu_event(shell::Application& app, std::string_view id) const;

 private:
  const settings::SettingsStore& settings_;
};

}  // namespace tray
