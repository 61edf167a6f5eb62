#pragma once
// The handle to the running application that the shell gives the
// application's code: windows by label, the async task runtime, the tray and
// the exit. Every window is owned by the shell; callers hold labels only.
//
// Threads: window requests may be made from any thread. On the main thread
// they run at once; from a worker they are posted to the main thread and the
// worker waits for the result (the main thread never waits for a worker).
// Tray calls and `on_menu_event` belong to the main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

// What a request from outside the application (a link, a later launch of
// the program) carried to show that the user asked for it: the desktop's
// startup-notification id or activation token, empty when it carried none.
// A window brought forward for such a request never takes the focus by
// itself: the window manager decides with the token, and without one the
// window only asks for the user's attention.
struct OutsideActivation {
  std::string token;
  friend bool operator==(const OutsideActivation&, const OutsideActivation&) = default;
};

struct WindowSpec {
  std::string label;
  std::variant<AppPage, ExternalUrl> content;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool resizable = true;
  // false: the window manager places the window.
  bool centered = false;
  // Set for a window opened because of a request from outside.
  std::optional<OutsideActivation> outside;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct Menu {
  std::vector<MenuItem> items;
};

// The menu event the shell sends when the application is launched again (a
// second start, the launcher) while none of its windows is on show: the
// handler brings the user a window to work in. Not a tray item's id.
inline constexpr std::string_view REOPEN_EVENT_ID = "shell:reopen";

class Application {
 public:
  using MenuEventHandler = std::function<void(Application&, std::string_view id)>;

  virtual ~Application() = default;

  // Whether a window with exactly this label is open.
  virtual bool has_window(std::string_view label) = 0;
  // Asks the window manager to give the window the focus.
  virtual Result<> focus_window(std::string_view label) = 0;
  // Brings the window forward for a request from outside: focused only as
  // the window manager grants `activation`, else marked as wanting the
  // user's attention. Fails as `focus_window` does.
  virtual Result<> present_for_outside(std::string_view label, const OutsideActivation& activation) = 0;
  // Shows a hidden window (does not restore a minimised one).
  virtual Result<> show_window(std::string_view label) = 0;
  // Creates a visible web-view window. Fails when the label is taken or holds
  // characters that labels may not hold (see `is_valid_label`).
  virtual Result<> create_window(WindowSpec spec) = 0;

  // Starts a detached task on the async task runtime's worker threads.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on a worker after every task given earlier for the same
  // `queue` has ended (a window's label keeps one page's calls in order).
  // Any thread.
  virtual void run_in_order(std::string_view queue, std::function<void()> task) = 0;

  // The configured server changed: every open page's document is judged
  // again by the document judge; its calls wait for the new verdict. Any
  // thread.
  virtual void rejudge_documents() = 0;

  // Tells the user something through a desktop notification: `title` and
  // `body` (plain text; either may be cut to a few lines). Dropped where the
  // desktop has no notification service. Any thread.
  virtual void notify(std::string title, std::string body) = 0;

  // Ends the application with `status`, closing every window. Any thread.
  virtual void exit(int status) = 0;

  // The tray entry that the configuration declares, found by its id.
  virtual Result<> set_tray_tooltip(std::string_view tray_id, std::string_view text) = 0;
  virtual Result<> set_tray_menu(std::string_view tray_id, Menu menu) = 0;
  // One handler for every menu of the application; runs on the main thread.
  virtual void on_menu_event(MenuEventHandler handler) = 0;
};

// Labels are 1 to 128 characters from ASCII letters, digits and - _ / :
[[nodiscard]] bool is_valid_label(std::string_view label);

}  // namespace shell
