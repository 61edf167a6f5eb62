// The window opener and the dashboard window.

#include <gtest/gtest.h>

#include "logic_fixture.hpp"
#include "windows/start_address.hpp"
#include "windows/window_opener.hpp"

namespace {

using testing_support::LogicTest;

class WindowOpenerTest : public LogicTest {
 protected:
  shell::Result<> open(std::string label, std::string url_text, std::string title = "A session") {
    return windows::open_window(app_, settings_, std::move(label), std::move(url_text), std::move(title));
  }
};

TEST_F(WindowOpenerTest, CreatesWindowWithStandardGeometry) {
  ASSERT_TRUE(open("rd-17", "https://rmm.example.com/session/17", "Session 17"));

  const auto spec = app_.window("rd-17");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->label, "rd-17");
  EXPECT_EQ(loaded_url("rd-17"), "https://rmm.example.com/session/17");
  EXPECT_EQ(spec->title, "Session 17");
  EXPECT_EQ(spec->inner_size, (shell::Size{1280, 820}));
  EXPECT_EQ(spec->min_inner_size, (shell::Size{800, 500}));
  EXPECT_TRUE(spec->resizable);
  EXPECT_FALSE(spec->centered);
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/session/17");
}

// The window loads the parser's serialisation; the recent machine keeps the
// caller's text, so reopening it passes back exactly what was asked for.
TEST_F(WindowOpenerTest, LoadsParsedUrlAndRecordsTextAsGiven) {
  struct Case {
    const char* given;
    const char* loaded;
  };
  const Case cases[] = {
      {"HTTPS://RMM.Example.COM:443/a/../b", "https://rmm.example.com/b"},
      {"  https://rmm.example.com/x  ", "https://rmm.example.com/x"},
      {"https://rmm.example.com", "https://rmm.example.com/"},
      {"http://127.0.0.1:8080/s?id=1#top", "http://127.0.0.1:8080/s?id=1#top"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string label = "rd-" + std::to_string(n++);
    ASSERT_TRUE(open(label, c.given));
    EXPECT_EQ(loaded_url(label), c.loaded);
    EXPECT_EQ(stored_recent(), c.given);
  }
}

TEST_F(WindowOpenerTest, OpenLabelIsOnlyFocused) {
  ASSERT_TRUE(open("rd-1", "https://rmm.example.com/first", "First"));
  put(settings::RECENT_MACHINE_URL, "sentinel");

  // Another URL, even one that would not parse, and another title.
  EXPECT_TRUE(open("rd-1", "https://rmm.example.com/second", "Second"));
  EXPECT_TRUE(open("rd-1", "not a url", "Third"));

  EXPECT_EQ(app_.window_count(), 1u);
  EXPECT_EQ(loaded_url("rd-1"), "https://rmm.example.com/first");
  EXPECT_EQ(app_.window("rd-1")->title, "First");
  EXPECT_EQ(app_.request_count("create rd-1"), 1u);
  EXPECT_EQ(app_.request_count("focus rd-1"), 2u);
  EXPECT_EQ(app_.request_count("show rd-1"), 0u);
  EXPECT_EQ(stored_recent(), "sentinel");
}

TEST_F(WindowOpenerTest, WindowOfAnotherKindIsFocusedToo) {
  app_.add_window("main");
  EXPECT_TRUE(open("main", "https://rmm.example.com/x"));
  EXPECT_EQ(app_.requests(), std::vector<std::string>{"focus main"});
  EXPECT_EQ(stored_recent(), std::nullopt);
}

TEST_F(WindowOpenerTest, FailedFocusStillSucceeds) {
  app_.add_window("rd-1");
  app_.fail_focus_with = "the window manager said no";
  EXPECT_TRUE(open("rd-1", "https://rmm.example.com/x"));
  EXPECT_EQ(app_.window_count(), 1u);
}

TEST_F(WindowOpenerTest, UnparsableUrlCreatesAndStoresNothing) {
  struct Case {
    const char* url_text;
    const char* error;
  };
  const Case cases[] = {
      {"rmm.example.com/session", "bad url: relative URL without a base"},
      {"/dashboard", "bad url: relative URL without a base"},
      {"", "bad url: relative URL without a base"},
      {"https://", "bad url: empty host"},
      {"https://rmm.example.com:99999/", "bad url: invalid port number"},
      {"http://[::1/", "bad url: invalid IPv6 address"},
      // It parses, but is no web page: the app's own scheme would make the
      // page a local one.
      {"qxrd://localhost/index.html", "bad url: only http and https URLs can be opened"},
      {"file:///etc/passwd", "bad url: only http and https URLs can be opened"},
      {"data:text/html,<script>1</script>", "bad url: only http and https URLs can be opened"},
      {"javascript:alert(1)", "bad url: only http and https URLs can be opened"},
      {"view-source:https://rmm.example.com/", "bad url: only http and https URLs can be opened"},
      {"about:blank", "bad url: only http and https URLs can be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_text);
    const auto result = open("rd-1", c.url_text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(app_.request_count("create rd-1"), 0u);
  EXPECT_EQ(stored_recent(), std::nullopt);
}

TEST_F(WindowOpenerTest, ShellRefusalIsPassedOnAndNothingStored) {
  app_.fail_create_with = "invalid label `rd 1`: labels hold only letters, digits and - _ / :";
  const auto result = open("rd 1", "https://rmm.example.com/x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), *app_.fail_create_with);
  EXPECT_EQ(stored_recent(), std::nullopt);
}

TEST_F(WindowOpenerTest, FailedRecordStillSucceeds) {
  store_.fail_writes_with = store_failure("Platform secure storage failure: locked");
  EXPECT_TRUE(open("rd-1", "https://rmm.example.com/x"));
  EXPECT_TRUE(app_.has_window("rd-1"));
}

TEST_F(WindowOpenerTest, ClosedLabelOpensAFreshWindow) {
  ASSERT_TRUE(open("rd-1", "https://rmm.example.com/first"));
  app_.close_window("rd-1");
  ASSERT_TRUE(open("rd-1", "https://rmm.example.com/second"));
  EXPECT_EQ(loaded_url("rd-1"), "https://rmm.example.com/second");
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/second");
}

TEST(DashboardUrl, TrailingSlashesOnly) {
  struct Case {
    std::optional<std::string> stored;
    const char* dashboard;
  };
  const Case cases[] = {
      {std::nullopt, "https://rmm.tolvarine.com/dashboard"},
      {"https://rmm.example.com", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com/", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com///", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com/app//", "https://rmm.example.com/app/dashboard"},
      {"///", "/dashboard"},
      {"/", "/dashboard"},
      {"", "/dashboard"},
      {"rmm.example.com", "rmm.example.com/dashboard"},
      {"https://rmm.example.com/ ", "https://rmm.example.com/ /dashboard"},
      {" https://rmm.example.com/", " https://rmm.example.com/dashboard"},
      {"https://rmm.example.com/\\", "https://rmm.example.com/\\/dashboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<nothing stored>"));
    EXPECT_EQ(windows::dashboard_url(c.stored), c.dashboard);
  }
}

TEST(OpenDashboard, OpensAtStoredOrDefaultServer) {
  struct Case {
    std::optional<std::string> stored;
    const char* loaded;  // nullptr: fails
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, "https://rmm.tolvarine.com/dashboard", ""},
      {"https://rmm.example.com///", "https://rmm.example.com/dashboard", ""},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/dashboard", ""},
      {"https://rmm.example.com/ ", "https://rmm.example.com/%20/dashboard", ""},
      {"///", nullptr, "bad url: relative URL without a base"},
      {"", nullptr, "bad url: relative URL without a base"},
      {"rmm.example.com", nullptr, "bad url: relative URL without a base"},
      {"javascript:alert(1)//", nullptr, "bad url: only http and https URLs can be opened"},
      {"qxrd://localhost", nullptr, "bad url: only http and https URLs can be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<nothing stored>"));
    fakes::MemoryCredentialStore store;
    settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
    fakes::FakeApplication app;
    if (c.stored) store.put(std::string(config::APP_IDENTIFIER), "server_url", *c.stored);

    const auto result = windows::open_dashboard(app, settings);
    const auto recent = store.stored(std::string(config::APP_IDENTIFIER), "recent_machine_url");
    if (c.loaded == nullptr) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(app.window_count(), 0u);
      EXPECT_EQ(recent, std::nullopt);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    const auto spec = app.window("dashboard");
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(std::get<shell::ExternalUrl>(spec->content).href, c.loaded);
    EXPECT_EQ(spec->title, "QX Dashboard");
    EXPECT_EQ(spec->inner_size, (shell::Size{1280, 820}));
    // The dashboard becomes the recent machine, as the text was formed.
    EXPECT_EQ(recent, windows::dashboard_url(c.stored));
  }
}

TEST_F(WindowOpenerTest, OpenDashboardOnlyFocusesWhateverIsStored) {
  app_.add_window("dashboard");
  put(settings::SERVER_URL, "not a url at all");
  EXPECT_TRUE(windows::open_dashboard(app_, settings_));
  EXPECT_EQ(app_.requests(), std::vector<std::string>{"focus dashboard"});
  EXPECT_EQ(stored_recent(), std::nullopt);
}

TEST_F(WindowOpenerTest, DashboardFollowsTheServerStoredAtEachCall) {
  put(settings::SERVER_URL, "https://first.example.com");
  ASSERT_TRUE(windows::open_dashboard(app_, settings_));
  app_.close_window("dashboard");
  put(settings::SERVER_URL, "https://second.example.com/");
  ASSERT_TRUE(windows::open_dashboard(app_, settings_));
  EXPECT_EQ(loaded_url("dashboard"), "https://second.example.com/dashboard");
}

TEST_F(WindowOpenerTest, UnreadableServerCountsAsNothingStored) {
  put(settings::SERVER_URL, "https://rmm.example.com");
  store_.fail_reads_with = store_failure("Couldn't access platform secure storage: no daemon");
  ASSERT_TRUE(windows::open_dashboard(app_, settings_));
  EXPECT_EQ(loaded_url("dashboard"), "https://rmm.tolvarine.com/dashboard");
}

}  // namespace

// ---- where the main window goes first -------------------------------------------

namespace {

// The dashboard exactly where the connect page would jump, or nothing where
// the connect page would keep the form (and so must load).
TEST(StartAddress, TheStoredServersDashboardOnlyWhereTheConnectPageWouldJump) {
  struct Case {
    const char* stored;
    std::optional<std::string> first;
  } cases[] = {
      {"https://rmm.example.com", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com///", "https://rmm.example.com/dashboard"},
      {"HTTP://RMM.example.com:8080/base/", "http://rmm.example.com:8080/base/dashboard"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/dashboard"},
      {"", std::nullopt},
      {"rmm.example.com", std::nullopt},
      {"javascript:alert(1)//http://x", std::nullopt},
      {"ftp://rmm.example.com", std::nullopt},
      {" https://rmm.example.com", std::nullopt},  // not as typed: the form shows it
      {"https://", "https://dashboard/"},          // as the page's "https:/dashboard" goes
      {"http://exa mple.com", std::nullopt},       // does not parse: the page shows it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(windows::dashboard_of_stored(c.stored), c.first);
  }
}

class StartAddressTest : public LogicTest {};

TEST_F(StartAddressTest, OnlyTheMainWindowAndOnlyWithAServerStored) {
  EXPECT_EQ(windows::start_address(settings_, "main"), std::nullopt);
  put(settings::SERVER_URL, "https://rmm.example.com/");
  EXPECT_EQ(windows::start_address(settings_, "main"), "https://rmm.example.com/dashboard");
  EXPECT_EQ(windows::start_address(settings_, "dashboard"), std::nullopt);
  store_.fail_reads_with = store_failure("the keyring is locked");
  EXPECT_EQ(windows::start_address(settings_, "main"), std::nullopt);
}

}  // namespace
