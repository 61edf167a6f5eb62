// The tray entry's menu and the actions of its items.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "logic_fixture.hpp"
#include "tray/tray_controller.hpp"

namespace {

using testing_support::LogicTest;

class TrayTest : public LogicTest {
 protected:
  void SetUp() override { ASSERT_TRUE(tray::TrayController(settings_).setup_tray(app_)); }

  void click(std::string_view id) { ASSERT_TRUE(app_.click_menu_item(id)); }
};

TEST_F(TrayTest, SetupGivesTheEntryItsTooltipMenuAndHandler) {
  EXPECT_EQ(app_.tray_tooltip(), "Tolvarine Remote Desktop");
  const auto menu = app_.tray_menu();
  ASSERT_TRUE(menu.has_value());
  struct Item {
    const char* id;
    const char* text;
  };
  const Item expected[] = {
      {"open_dashboard", "Open dashboard"},
      {"open_recent", "Open recent machine"},
      {"show_main", "Show login window"},
      {"quit", "Quit"},
  };
  ASSERT_EQ(menu->items.size(), std::size(expected));
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(menu->items[i].id, expected[i].id);
    EXPECT_EQ(menu->items[i].text, expected[i].text);
    EXPECT_TRUE(menu->items[i].enabled);
  }
  EXPECT_EQ(app_.requests(), (std::vector<std::string>{"tray tooltip", "tray menu", "menu handler"}));
  // Setting up opens, shows and stores nothing.
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(app_.spawned_tasks(), 0u);
}

TEST(DesktopActions, NameTheTrayItemsExceptQuit) {
  // The launcher entry lists these names; each must reach a real menu item
  // (the login window's being the launcher's own variant of it), or the
  // action would do nothing.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open-dashboard", "open_dashboard"}, {"open-recent", "open_recent"}, {"show-login", "show_login_launch"}};
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& action : tray::make_desktop_actions()) actual.emplace_back(action.name, action.menu_id);
  EXPECT_EQ(actual, expected);
  const auto menu = tray::make_tray_menu();
  for (auto [name, id] : actual) {
    SCOPED_TRACE(name);
    if (id == tray::SHOW_LOGIN_LAUNCH_ID) id = tray::SHOW_MAIN_ID;
    EXPECT_TRUE(std::ranges::any_of(menu.items, [&](const shell::MenuItem& item) { return item.id == id; }));
  }
}

TEST(TraySetup, FirstFailingStepEndsIt) {
  fakes::MemoryCredentialStore store;
  settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
  fakes::FakeApplication app;
  app.fail_tray_with = "no tray entry: the indicator could not be created";
  const auto result = tray::TrayController(settings).setup_tray(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray entry: the indicator could not be created");
  EXPECT_EQ(app.requests(), std::vector<std::string>{"tray tooltip"});
  EXPECT_FALSE(app.has_menu_handler());
}

TEST_F(TrayTest, HandlerOutlivesTheController) {
  // SetUp's controller is gone already; its handler still acts.
  click("quit");
  EXPECT_EQ(app_.exit_statuses(), std::vector<int>{0});
}

TEST_F(TrayTest, QuitExitsWithZero) {
  app_.add_window("main");
  app_.add_window("rd-1");
  click("quit");
  EXPECT_EQ(app_.exit_statuses(), std::vector<int>{0});
  EXPECT_EQ(app_.spawned_tasks(), 0u);
}

TEST_F(TrayTest, ShowMainShowsThenFocuses) {
  app_.add_window("main");
  click("show_main");
  const auto requests = app_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{requests.end() - 2, requests.end()}),
            (std::vector<std::string>{"show main", "focus main"}));
  EXPECT_EQ(app_.spawned_tasks(), 0u);
}

TEST_F(TrayTest, ShowMainIgnoresFailures) {
  app_.add_window("main");
  app_.fail_show_with = "cannot show";
  app_.fail_focus_with = "cannot focus";
  click("show_main");
  EXPECT_EQ(app_.request_count("show main"), 1u);
  EXPECT_EQ(app_.request_count("focus main"), 1u);
}

TEST_F(TrayTest, ShowMainAfterMainClosedDoesNothing) {
  const auto before = app_.requests();
  click("show_main");
  EXPECT_EQ(app_.requests(), before);
  EXPECT_EQ(app_.window_count(), 0u);
}

// A later launch with nothing on show, and the launcher's "Show login
// window" with no login window, never leave the user without a window.
TEST(Reopen, BringsAWindowToWorkIn) {
  struct Case {
    const char* why;
    std::vector<std::string> open;
    std::optional<std::string> stored;
    std::vector<std::string> requests;  // the last ones made
    const char* created;                // the label of the new window, or ""
    const char* loads;                  // what it loads: an address, or the page
  };
  const std::vector<Case> cases = {
      {"the connect window, hidden", {"main"}, "https://rmm.example.com", {"show main", "focus main"}, "", ""},
      {"the dashboard window", {"dashboard"}, "https://rmm.example.com", {"show dashboard", "focus dashboard"}, "",
       ""},
      {"a server set up: its dashboard", {}, "https://rmm.example.com/", {}, "dashboard",
       "https://rmm.example.com/dashboard"},
      {"no server set up: the connect page", {}, std::nullopt, {}, "main", "index.html"},
      {"an empty server: the connect page", {}, "", {}, "main", "index.html"},
  };
  for (std::string_view id : {shell::REOPEN_EVENT_ID, tray::SHOW_LOGIN_LAUNCH_ID}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(id) + ": " + c.why);
      // From the launcher with the connect window there, it is shown as the
      // tray's item does, without a task.
      if (id == tray::SHOW_LOGIN_LAUNCH_ID && c.open == std::vector<std::string>{"main"}) continue;
      fakes::MemoryCredentialStore store;
      settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
      fakes::FakeApplication app;
      ASSERT_TRUE(tray::TrayController(settings).setup_tray(app));
      for (const std::string& label : c.open) app.add_window(label);
      if (c.stored) store.put(std::string(config::APP_IDENTIFIER), "server_url", *c.stored);
      const std::size_t windows = app.window_count();
      ASSERT_TRUE(app.click_menu_item(id));
      // The store is read in the task, never by the handler.
      EXPECT_EQ(app.window_count(), windows);
      EXPECT_EQ(app.run_tasks(), 1);
      const auto requests = app.requests();
      if (!c.requests.empty()) {
        ASSERT_GE(requests.size(), c.requests.size());
        EXPECT_EQ((std::vector<std::string>{requests.end() - static_cast<std::ptrdiff_t>(c.requests.size()),
                                            requests.end()}),
                  c.requests);
      }
      EXPECT_EQ(app.window_count(), windows + (std::string_view(c.created).empty() ? 0 : 1));
      if (std::string_view(c.created).empty()) continue;
      const auto spec = app.window(c.created);
      ASSERT_TRUE(spec.has_value());
      if (const auto* page = std::get_if<shell::AppPage>(&spec->content))
        EXPECT_EQ(page->path, c.loads);
      else
        EXPECT_EQ(std::get<shell::ExternalUrl>(spec->content).href, c.loads);
    }
  }
}

TEST_F(TrayTest, ShowLoginFromTheLauncherWithTheWindowThereOnlyShowsIt) {
  app_.add_window("main");
  click("show_login_launch");
  const auto requests = app_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{requests.end() - 2, requests.end()}),
            (std::vector<std::string>{"show main", "focus main"}));
  EXPECT_EQ(app_.spawned_tasks(), 0u);
}

TEST_F(TrayTest, OpenRecentOpensTheStoredTextInRecent) {
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/rd/7");
  click("open_recent");
  // The window comes from a task, not from the handler.
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(app_.run_tasks(), 1);

  const auto spec = app_.window("recent");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->title, "QX Remote Desktop");
  EXPECT_EQ(spec->inner_size, (shell::Size{1280, 820}));
  EXPECT_EQ(loaded_url("recent"), "https://rmm.example.com/rd/7");
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/rd/7");
}

// The click runs on the UI thread, which never waits on the keyring: the
// setting is read in the task the click starts.
TEST_F(TrayTest, OpenRecentReadsTheSettingInItsTask) {
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/at-click");
  store_.fail_reads_with = store_failure("read on the UI thread");
  click("open_recent");
  store_.fail_reads_with.reset();
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/later");
  app_.run_tasks();
  EXPECT_EQ(loaded_url("recent"), "https://rmm.example.com/later");
}

TEST_F(TrayTest, OpenRecentWithNothingToOpen) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool unreadable;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, false},
      {"store unreadable", "https://rmm.example.com/rd/7", true},
      {"not an absolute URL", "rmm.example.com/rd/7", false},
      {"empty text", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemoryCredentialStore store;
    settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
    fakes::FakeApplication app;
    ASSERT_TRUE(tray::TrayController(settings).setup_tray(app));
    if (c.stored) store.put(std::string(config::APP_IDENTIFIER), "recent_machine_url", *c.stored);
    if (c.unreadable) {
      store.fail_reads_with = credentials::Error{credentials::Error::Kind::NoStorageAccess,
                                                 "Couldn't access platform secure storage: no daemon"};
    }
    ASSERT_TRUE(app.click_menu_item("open_recent"));
    app.run_tasks();
    EXPECT_EQ(app.window_count(), 0u);
    EXPECT_EQ(app.exit_statuses(), std::vector<int>{});
    EXPECT_EQ(store.stored(std::string(config::APP_IDENTIFIER), "recent_machine_url"), c.stored);
  }
}

TEST_F(TrayTest, OpenRecentWhileOpenOnlyFocuses) {
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/rd/1");
  click("open_recent");
  app_.run_tasks();
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/rd/2");
  click("open_recent");
  app_.run_tasks();
  EXPECT_EQ(app_.window_count(), 1u);
  EXPECT_EQ(loaded_url("recent"), "https://rmm.example.com/rd/1");
  EXPECT_EQ(app_.request_count("focus recent"), 1u);
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/rd/2");
}

TEST_F(TrayTest, OpenDashboardThenRecentOpensTheDashboardAddress) {
  click("open_dashboard");
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(app_.run_tasks(), 1);
  EXPECT_EQ(loaded_url("dashboard"), "https://rmm.tolvarine.com/dashboard");
  EXPECT_EQ(app_.window("dashboard")->title, "QX Dashboard");

  click("open_recent");
  app_.run_tasks();
  EXPECT_EQ(loaded_url("recent"), "https://rmm.tolvarine.com/dashboard");
  EXPECT_EQ(app_.window("recent")->title, "QX Remote Desktop");
}

TEST_F(TrayTest, OpenDashboardFailureLeavesNoTrace) {
  put(settings::SERVER_URL, "///");
  click("open_dashboard");
  app_.run_tasks();
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(stored_recent(), std::nullopt);
}

TEST_F(TrayTest, UnknownIdsDoNothing) {
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/rd/1");
  app_.add_window("main");
  const auto before = app_.requests();
  for (const char* id : {"", "Quit", "QUIT", "quit ", "open-recent", "Open dashboard", "show_main\n", "unknown"}) {
    SCOPED_TRACE(id);
    click(id);
  }
  EXPECT_EQ(app_.requests(), before);
  EXPECT_EQ(app_.spawned_tasks(), 0u);
  EXPECT_EQ(app_.exit_statuses(), std::vector<int>{});
}

}  // namespace
