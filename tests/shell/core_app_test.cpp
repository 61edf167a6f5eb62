// The core application end to end over a backend without a display: the
// invoke key, the origin of each document, routing and the manifest, one
// reply per call on the main thread, events, and the windows' lifecycle
// down to the application's exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headless_backend.hpp"
#include "shell_core/core_app.hpp"
#include "shell_core/core_entry.hpp"

namespace {

using nlohmann::json;

// Parts, announced documents and calls must all carry this same key. It has 16 characters, so its
// first 15 make a wrong key that matches as far as it goes.
constexpr std::string_view KEY = "0123456789abcdef";
// The address at which a window made with AppPage index.html opens, as the backend's log shows, so
// documents announced with it match their windows.
constexpr std::string_view LOCAL = "qxrd://localhost/index.html";
constexpr std::string_view SERVER = "https://rmm.example/dashboard";
constexpr std::string_view FOREIGN = "https://elsewhere.example/";

shell::CommandGrant local_grant() { return {shell::PageOrigin::Local, "", {"*"}, {}}; }
shell::CommandGrant remote_grant(std::string pattern) {
  return {shell::PageOrigin::Remote, std::move(pattern), {"*"}, {}};
}

// Built anew on each call, so a test may change its copy or move it into an application without
// touching another test's.
shell::Context test_context() {
  shell::Context context;
  context.config.identity = {"QX Test", "1.2.3", "com.example.qx"};
  shell::WindowEntry main;
  main.label = "main";
  main.page = shell::AppPage{"index.html"};
  main.title = "Main";
  context.config.windows.push_back(main);
  auto& allowed = context.manifest.allowed;
  // A built-in missing from this list is refused for local pages too: menu.popup is answered with
  // "not allowed by ACL", not with "not found".
  for (const char* name : {"app.version", "window.close", "window.hide", "event.listen", "event.emit",
                           "path.resolve_directory"})
    allowed[name] = {local_grant()};
  // Any remote page may ask for the title; only local pages for the rest.
  allowed["window.title"] = {local_grant(), remote_grant("https://*")};
  return context;
}

class CoreAppTest : public ::testing::Test {
 protected:
  // Declared before the core, which holds on to it: members are destroyed in reverse order, so the
  // core goes first, while the backend and the vectors its callbacks write to still exist.
  fakes::HeadlessBackend backend;
  // What the application's handler was given, as "<name> <label> <local|server|other> <url>".
  std::vector<std::string> handled;
  std::vector<std::string> setup_saw;
  std::unique_ptr<shell::CoreApp> core;

  void SetUp() override { make(); }

  void make(bool with_setup = true) {
    shell::AssemblyParts parts;
    parts.invoke_key = std::string(KEY);
    // Only the configured server's pages are the server's.
    parts.judge = [](shell::Application&, std::string url, std::function<void(bool)> verdict) {
      verdict(url.starts_with(SERVER.substr(0, 20)));
    };
    // Returning true takes the call, and the answer then comes through the responder, at once or
    // later. Returning false leaves it to the core, which tells the page that the command was not
    // found.
    parts.handler = [this](shell::Application& app, shell::Invocation call) {
      // Returns before anything is recorded, so a call that is not taken leaves no trace in the
      // handled list.
      if (call.name == "unknown_to_the_app") return false;
      // The origin is looked at first, so server_page only decides between the two kinds of remote
      // page.
      const char* kind = call.origin == shell::PageOrigin::Local ? "local" : call.server_page ? "server" : "other";
      handled.push_back(call.name + " " + call.window_label + " " + kind + " " + call.page_url);
      // The responder is copied into the job because the reply is made after this handler has
      // returned and its call object may be gone.
      if (call.name == "from_a_worker") {
        // Answered from a worker, as the settings commands are.
        app.spawn([responder = call.responder] { responder.resolve("late"); });
        return true;
      }
      call.responder.resolve(json::object({{"echo", call.name}}));
      return true;
    };
    if (with_setup) {
      parts.setup = [this](shell::Application& app) -> shell::Result<> {
        // Records whether the window existed when the hook ran, since a check made after the loop
        // would find it closed.
        setup_saw.push_back(app.has_window("main") ? "main open" : "main missing");
        return {};
      };
    }
    core = std::make_unique<shell::CoreApp>(std::move(parts), test_context(), backend);
  }
};

// Exit is asked for from inside the setup hook, so the request has to survive until the loop is
// run and has to carry its code with it.
TEST(CoreAppStartUp, ConfiguredWindowsOpenBeforeTheSetupHookAndExitEndsTheLoop) {
  fakes::HeadlessBackend backend;
  std::vector<std::string> seen;
  shell::AssemblyParts parts;
  parts.invoke_key = std::string(KEY);
  parts.setup = [&](shell::Application& app) -> shell::Result<> {
    seen.push_back(app.has_window("main") ? "setup: main open" : "setup: main missing");
    app.exit(7);
    return {};
  };
  shell::CoreApp core(std::move(parts), test_context(), backend);
  // The 7 given to exit comes back here and also stands in the backend's log as "quit 7".
  EXPECT_EQ(core.run_until_exit(), 7);
  EXPECT_EQ(seen, std::vector<std::string>{"setup: main open"});
  // Exiting closes every window before the loop ends.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"open main qxrd://localhost/index.html", "closed main", "quit 7"}));
  EXPECT_FALSE(core.has_window("main"));
}

// Calls by a window's document, as the page side sends them.
// The entry point: the factory's backend, attached before it prepares, and
// either step's error as it was given.
TEST(CoreAppEntry, TheBackendIsMadeThenAttachedThenPreparedAndItsErrorsPassThrough) {
  // An empty Result is success. The factory's error is returned before a backend exists, while the
  // prepare error is stored in a finished backend and only shows once that backend is asked to
  // prepare.
  struct Case {
    const char* name;
    shell::Result<> factory;
    shell::Result<> prepare;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"made and prepared", {}, {}, std::nullopt},
      {"no backend", shell::fail("no display here"), {}, "no display here"},
      {"prepare fails", {}, shell::fail("no tray here"), "no tray here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string given;
    fakes::HeadlessBackend* made = nullptr;
    // The factory notes what it was given before it can fail, so the check on the product name and
    // key holds for the failing rows as well.
    auto factory = [&](shell::AssemblyParts& parts,
                       const shell::AppConfig& config) -> shell::Result<std::unique_ptr<shell::Backend>> {
      given = config.identity.product_name + " " + parts.invoke_key;
      if (!c.factory) return shell::fail(c.factory.error());
      auto backend = std::make_unique<fakes::HeadlessBackend>();
      backend->prepared = c.prepare;
      // Ownership moves to the application on the next line. This bare pointer is therefore read
      // only in the success branch, where the application is still alive.
      made = backend.get();
      return std::unique_ptr<shell::Backend>(std::move(backend));
    };
    shell::AssemblyParts parts;
    parts.invoke_key = std::string(KEY);
    auto app = shell::make_core_app(std::move(parts), test_context(), factory);
    EXPECT_EQ(given, "QX Test " + std::string(KEY));
    if (c.error) {
      ASSERT_FALSE(app);
      EXPECT_EQ(app.error(), *c.error);
    } else {
      ASSERT_TRUE(app) << app.error();
      // The application owns the backend it drives.
      ASSERT_NE(made, nullptr);
      // The log holds nothing but "prepare": the configured main window is not opened by making
      // the application. It opens when the loop is run.
      EXPECT_EQ(made->log, std::vector<std::string>{"prepare"});
    }
  }
}

// One window for each standing a document can have: the server's page, another site's page and a
// local page. Each call must name the document id and address announced for its window.
TEST_F(CoreAppTest, CallsAreRoutedByTheirDocumentsOriginAndAnsweredOnce) {
  ASSERT_TRUE(core->create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  ASSERT_TRUE(core->create_window({"rd-2", shell::ExternalUrl{std::string(FOREIGN)}, "RD"}));
  ASSERT_TRUE(core->create_window({"local", shell::AppPage{"index.html"}, "Local"}));
  backend.start_document("rd-1", 1, std::string(SERVER), KEY);
  backend.start_document("rd-2", 2, std::string(FOREIGN), KEY);
  backend.start_document("local", 3, std::string(LOCAL), KEY);
  // Runs the work queued so far, so the documents are known and judged before the first call is
  // made.
  backend.drain();

  struct Case {
    const char* label;
    shell::DocumentId document;
    std::string_view url;
    const char* command;
    // The first character tells the outcome: v is followed by the resolved value as JSON, e by the
    // error's plain text. So v"1.2.3" is a JSON string and keeps its quotes.
    const char* reply;
  } cases[] = {
      // The application's commands reach its handler with the document's standing.
      {"rd-1", 1, SERVER, "get_recent_machine", R"(v{"echo":"get_recent_machine"})"},
      {"rd-2", 2, FOREIGN, "get_recent_machine", R"(v{"echo":"get_recent_machine"})"},
      {"local", 3, LOCAL, "set_server_url", R"(v{"echo":"set_server_url"})"},
      // Built-ins pass the manifest first; the core runs app, path and event itself.
      {"local", 3, LOCAL, "app.version", R"(v"1.2.3")"},
      {"rd-1", 1, SERVER, "app.version", "eCommand app.version not allowed by ACL"},
      {"local", 3, LOCAL, "path.resolve_directory", "epath.resolve_directory: `directory` must be a string"},
      // ... and the window group, measuring through the backend.
      {"rd-2", 2, FOREIGN, "window.title", R"(v"RD")"},
      // Nothing takes these.
      {"local", 3, LOCAL, "unknown_to_the_app", "eCommand unknown_to_the_app not found"},
      {"local", 3, LOCAL, "menu.popup", "eCommand menu.popup not allowed by ACL"},
  };
  for (const Case& c : cases) {
    auto reply = backend.call(c.label, KEY, c.document, std::string(c.url), c.command);
    // Draining after each call keeps the replies apart and gives the handled list the order of the
    // table.
    backend.drain();
    // Must stop the test on failure, because the next line reads through the optional.
    ASSERT_TRUE(reply->has_value()) << c.command;
    EXPECT_EQ(**reply, c.reply) << c.label << " " << c.command;
  }
  // Nine calls leave three entries. Five built-in calls are settled without the handler, and the
  // unknown command reaches it but is turned down before being recorded.
  EXPECT_EQ(handled, (std::vector<std::string>{
                         "get_recent_machine rd-1 server https://rmm.example/dashboard",
                         "get_recent_machine rd-2 other https://elsewhere.example/",
                         "set_server_url local local qxrd://localhost/index.html",
                     }));
}

// The user's folders by name, as the backend gives them; the "app_*" ones
// with the application's identifier below.
TEST_F(CoreAppTest, UserFoldersByNameFromTheBackend) {
  ASSERT_TRUE(core->create_window({"local", shell::AppPage{"index.html"}, "Local"}));
  backend.start_document("local", 3, std::string(LOCAL), KEY);
  backend.drain();
  // Names are matched by exact case, so "home" is found and "Home" is unknown. A known name
  // without a folder is a different error, and it repeats the name the page used, as with
  // app_cache. For app_data the identifier com.example.qx is appended to the user's data folder.
  struct Case {
    const char* args;
    const char* reply;
  } cases[] = {
      {R"({"directory":"home","path":"notes.txt"})", R"(v"/home/tester/notes.txt")"},
      {R"({"directory":"app_data"})", R"(v"/home/tester/.local/share/com.example.qx")"},
      {R"({"directory":"download"})", "epath.resolve_directory: the user has no download folder"},
      {R"({"directory":"app_cache"})", "epath.resolve_directory: the user has no app_cache folder"},
      {R"({"directory":"Home"})", "epath.resolve_directory: unknown directory `Home`"},
  };
  for (const Case& c : cases) {
    auto reply = backend.call("local", KEY, 3, std::string(LOCAL), "path.resolve_directory", c.args);
    backend.drain();
    ASSERT_TRUE(reply->has_value()) << c.args;
    EXPECT_EQ(**reply, c.reply) << c.args;
  }
}

// Arguments are decoded only where the call can be taken: a page of
// another site is answered by name, whatever it sent.
TEST_F(CoreAppTest, AForeignPagesArgumentsAreReadOnlyWhereTheManifestGrantsIt) {
  // The same malformed text is sent with every call, so the reply shows how far the call got: an
  // "invalid arguments" error means that decoding was tried, and any other reply means that it was
  // not.
  ASSERT_TRUE(core->create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  ASSERT_TRUE(core->create_window({"rd-2", shell::ExternalUrl{std::string(FOREIGN)}, "RD"}));
  backend.start_document("rd-1", 1, std::string(SERVER), KEY);
  backend.start_document("rd-2", 2, std::string(FOREIGN), KEY);
  backend.drain();
  struct Case {
    const char* label;
    shell::DocumentId document;
    std::string_view url;
    const char* command;
    // Only the start is compared, since the text after "invalid arguments: " is the parser's own
    // wording.
    const char* reply_starts;
  } cases[] = {
      {"rd-2", 2, FOREIGN, "get_recent_machine", R"(v{"echo":"get_recent_machine"})"},
      {"rd-2", 2, FOREIGN, "app.version", "eCommand app.version not allowed by ACL"},
      {"rd-2", 2, FOREIGN, "window.title", "einvalid arguments: "},
      {"rd-1", 1, SERVER, "get_recent_machine", "einvalid arguments: "},
  };
  for (const Case& c : cases) {
    auto reply = backend.call(c.label, KEY, c.document, std::string(c.url), c.command, "{{ not JSON");
    backend.drain();
    ASSERT_TRUE(reply->has_value()) << c.command;
    EXPECT_TRUE((*reply)->starts_with(c.reply_starts)) << c.label << " " << c.command << ": " << **reply;
  }
  // The server page's call is missing here because its arguments failed to decode before the
  // handler was asked.
  EXPECT_EQ(handled, std::vector<std::string>{"get_recent_machine rd-2 other https://elsewhere.example/"});
}

TEST_F(CoreAppTest, WithoutTheRunsKeyNothingIsRoutedOrAnswered) {
  ASSERT_TRUE(core->create_window({"local", shell::AppPage{"index.html"}, "Local"}));
  // A document announced without the key is never taken as the window's.
  backend.start_document("local", 3, std::string(LOCAL), "guess");
  backend.drain();
  // The window exists, but it has no document record at all, which differs from the record with id
  // 0 left by a commit.
  EXPECT_EQ(core->document("local"), nullptr);

  // The document is now announced properly, so the key given with each call is the only thing left
  // that can stop it.
  backend.start_document("local", 3, std::string(LOCAL), KEY);
  // An unrelated key, an empty one and one that is a character short. The last would pass a
  // comparison that stopped at the end of the shorter text.
  for (std::string_view key : {std::string_view("guess"), std::string_view(""), KEY.substr(0, 15)}) {
    auto reply = backend.call("local", key, 3, std::string(LOCAL), "set_server_url");
    backend.drain();
    // The page gets no reply at all, not even an error.
    EXPECT_FALSE(reply->has_value()) << key;
  }
  EXPECT_TRUE(handled.empty());
}

// A document the top frame commits without starting (restored from the
// back/forward cache, or running no script) is named by the page side; a
// name without the run's key leaves the window without capability.
TEST_F(CoreAppTest, ACommittedDocumentIsJudgedOnlyOnceNamedWithTheKey) {
  ASSERT_TRUE(core->create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  // Zero means that no ticket was issued, here because there is no such window. The check on the
  // real ticket below relies on this.
  EXPECT_EQ(backend.commit("nowhere"), 0u);
  // The window starts with a foreign document, so a standing wrongly kept from it would show up as
  // "other" in the handled list.
  backend.start_document("rd-1", 1, std::string(FOREIGN), KEY);
  backend.drain();
  const std::uint64_t ticket = backend.commit("rd-1");
  ASSERT_NE(ticket, 0u);
  backend.name_document("rd-1", "guess", ticket, 2, std::string(SERVER));
  // The commit has already dropped document 1, and the naming with a wrong key did not put
  // document 2 in its place. Id 0 stands for a document not yet named.
  EXPECT_EQ(core->document("rd-1")->id, 0u);
  // The call comes from a document that is not yet named. It is held, neither refused nor lost,
  // and the same reply is filled in later.
  auto reply = backend.call("rd-1", KEY, 2, std::string(SERVER), "restored");
  backend.drain();
  EXPECT_FALSE(reply->has_value());
  // The failed attempt did not use up the ticket. Naming the document with the right key judges it
  // by its own address and lets the held call through.
  backend.name_document("rd-1", KEY, ticket, 2, std::string(SERVER));
  ASSERT_TRUE(backend.run_until([&] { return reply->has_value(); }));
  EXPECT_EQ(**reply, R"(v{"echo":"restored"})");
  EXPECT_EQ(handled, std::vector<std::string>{"restored rd-1 server " + std::string(SERVER)});
}

TEST_F(CoreAppTest, RepliesFromWorkersReachThePageOnTheMainThread) {
  ASSERT_TRUE(core->create_window({"local", shell::AppPage{"index.html"}, "Local"}));
  backend.start_document("local", 3, std::string(LOCAL), KEY);
  auto reply = backend.call("local", KEY, 3, std::string(LOCAL), "from_a_worker");
  // Draining once could finish before the worker has answered, so the loop is run until the reply
  // is there.
  ASSERT_TRUE(backend.run_until([&] { return reply->has_value(); }));
  EXPECT_EQ(**reply, R"(v"late")");
}

// Refusals come first, each with its exact text, then a request from another thread, then focus
// and visibility. The later steps use the window that the worker made.
TEST_F(CoreAppTest, WindowRequestsCheckLabelsAndWorkFromAnyThread) {
  ASSERT_TRUE(core->create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  EXPECT_EQ(core->create_window({"rd-1", shell::AppPage{"index.html"}, "again"}).error(),
            "a window with label `rd-1` already exists");
  EXPECT_EQ(core->create_window({"no spaces", shell::AppPage{"index.html"}, "x"}).error(),
            "window label `no spaces` is invalid: labels hold 1 to 128 of the characters a-z, A-Z, 0-9, -, _, / and :");
  // Makes the backend turn down one window. Its error must reach the caller unchanged, and the
  // label must not stay registered.
  backend.refuse_next_window = true;
  EXPECT_EQ(core->create_window({"rd-2", shell::AppPage{"index.html"}, "x"}).error(), "no more windows");
  EXPECT_FALSE(core->has_window("rd-2"));
  EXPECT_EQ(core->focus_window("rd-9").error(), "window `rd-9` not found");

  // From a worker the request runs on the main loop, which the test runs.
  std::atomic<bool> done = false;
  shell::Result<> created;
  std::thread worker([&] {
    created = core->create_window({"rd-3", shell::AppPage{"index.html"}, "From a worker"});
    done = true;
  });
  // The loop has to run before the join: the worker waits for its request to be carried out on
  // this thread, so joining first would block both.
  ASSERT_TRUE(backend.run_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(created);
  EXPECT_EQ(backend.windows.at("rd-3").url, "qxrd://localhost/index.html");

  // Focusing is not showing.
  backend.windows.at("rd-3").visible = false;
  EXPECT_EQ(core->focus_window("rd-3").error(), "window `rd-3` is hidden");
  ASSERT_TRUE(core->show_window("rd-3"));
  ASSERT_TRUE(core->focus_window("rd-3"));
  // Two focus calls were made but only one was passed on: the one on the hidden window was refused
  // before it reached the backend.
  EXPECT_EQ(backend.windows.at("rd-3").focus_requests, 1);
}

// Each row has its own backend, so the recorded tray calls belong to that row alone. Both tray
// operations must make the same check of the id.
TEST(CoreAppTray, OnlyTheConfiguredTrayReachesTheBackend) {
  struct Case {
    const char* why;
    std::optional<std::string> configured;  // the tray's id, if there is one
    std::string asked;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"the configured tray", "main-tray", "main-tray", std::nullopt},
      {"another id", "main-tray", "other", "tray `other` not found"},
      {"no tray at all", std::nullopt, "main-tray", "tray `main-tray` not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fakes::HeadlessBackend backend;
    shell::Context context = test_context();
    if (c.configured) {
      // The tray is optional in the configuration. Without this step there is none, and even the
      // usual id is not found.
      context.config.tray.emplace();
      context.config.tray->id = *c.configured;
    }
    shell::AssemblyParts parts;
    parts.invoke_key = std::string(KEY);
    shell::CoreApp core(std::move(parts), std::move(context), backend);
    const auto tooltip = core.set_tray_tooltip(c.asked, "Up");
    const auto menu = core.set_tray_menu(c.asked, shell::Menu{});
    if (c.error) {
      EXPECT_EQ(tooltip.error(), *c.error);
      EXPECT_EQ(menu.error(), *c.error);
      // The refusal comes before the backend is asked, not from it.
      EXPECT_TRUE(backend.tray_calls.empty());
    } else {
      EXPECT_TRUE(tooltip && menu);
      EXPECT_EQ(backend.tray_calls, (std::vector<std::string>{"tooltip main-tray Up", "menu main-tray"}));
    }
  }
}

TEST_F(CoreAppTest, WindowsThatPagesOpenAreWindowsLikeAnyOther) {
  ASSERT_TRUE(core->create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  // Opening from a page follows the label rules of create_window: a label in use and one with a
  // space are both turned down.
  EXPECT_FALSE(backend.page_opens("rd-1", "https://rmm.example/sso"));
  EXPECT_FALSE(backend.page_opens("no spaces", "https://rmm.example/sso"));
  ASSERT_TRUE(backend.page_opens("popup-1", "https://rmm.example/sso"));
  EXPECT_TRUE(core->has_window("popup-1"));
  // Its documents are judged like any window's.
  backend.start_document("popup-1", 9, "https://rmm.example/sso", KEY);
  auto reply = backend.call("popup-1", KEY, 9, "https://rmm.example/sso", "get_recent_machine");
  backend.drain();
  // The popup was never made through create_window, yet its page counts as the server's, because
  // standing follows the document's address.
  EXPECT_EQ(handled, std::vector<std::string>{"get_recent_machine popup-1 server https://rmm.example/sso"});
  backend.user_closes("popup-1");
  EXPECT_FALSE(core->has_window("popup-1"));
  // Closing the window frees its label for use by a new one.
  EXPECT_EQ(core->create_window({"popup-1", shell::AppPage{"index.html"}, "again"}).has_value(), true);
}

TEST_F(CoreAppTest, AWindowClosingItselfGetsItsReplyBeforeItGoes) {
  ASSERT_TRUE(core->create_window({"local", shell::AppPage{"index.html"}, "Local"}));
  // A second window keeps the first from being the last. Closing the last one without a tray host
  // would add a quit to the log compared below.
  ASSERT_TRUE(core->create_window({"other", shell::AppPage{"index.html"}, "Other"}));
  backend.start_document("local", 3, std::string(LOCAL), KEY);
  // Drops the entries for opening the windows, so the comparison covers only what the call caused.
  backend.log.clear();
  auto reply = backend.call("local", KEY, 3, std::string(LOCAL), "window.close");
  backend.drain();
  // The order matters: once the window is closed there is no page left to take the reply. A result
  // without a value arrives as JSON null.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"reply local vnull", "closed local"}));
  EXPECT_FALSE(core->has_window("local"));
}

TEST_F(CoreAppTest, HeldCallsOfAClosedWindowAreAnsweredAndItsDocumentForgotten) {
  // A judge that never answers: calls wait for their verdict.
  shell::AssemblyParts parts;
  parts.invoke_key = std::string(KEY);
  parts.judge = [](shell::Application&, std::string, std::function<void(bool)>) {};
  fakes::HeadlessBackend quiet;
  // A separate application, because the fixture's judge answers at once and would leave no call
  // waiting.
  shell::CoreApp app(std::move(parts), test_context(), quiet);
  // Has to be set before the window is closed, as the choice between quitting and staying is made
  // then.
  quiet.tray_is_hosted = true;
  ASSERT_TRUE(app.create_window({"rd-1", shell::ExternalUrl{std::string(SERVER)}, "RD"}));
  quiet.start_document("rd-1", 1, std::string(SERVER), KEY);
  auto first = quiet.call("rd-1", KEY, 1, std::string(SERVER), "get_recent_machine");
  auto second = quiet.call("rd-1", KEY, 1, std::string(SERVER), "window.title");
  quiet.drain();
  // The server's page is waiting for its verdict, so its call has neither been routed nor refused
  // yet.
  EXPECT_FALSE(first->has_value());

  quiet.user_closes("rd-1");
  quiet.drain();
  ASSERT_TRUE(first->has_value());
  ASSERT_TRUE(second->has_value());
  // Only the outcome is checked, not the wording: a held call ends in an error and is not left
  // open for good.
  EXPECT_EQ((*first)->front(), 'e');
  EXPECT_EQ((*second)->front(), 'e');
  EXPECT_EQ(app.document("rd-1"), nullptr);
  // A tray host brings windows back: the last window closing ends nothing.
  EXPECT_EQ(std::count(quiet.log.begin(), quiet.log.end(), "quit 0"), 0);
}

TEST_F(CoreAppTest, TheLastWindowClosingEndsTheApplicationWithoutATrayHost) {
  // Runs once the application is up: the user closes its one window.
  backend.post_to_main([this] { backend.user_closes("main"); });
  EXPECT_EQ(core->run_until_exit(), 0);
  EXPECT_EQ(setup_saw, std::vector<std::string>{"main open"});
  EXPECT_EQ(backend.log, (std::vector<std::string>{"open main qxrd://localhost/index.html", "closed main", "quit 0"}));
}

// Window a listens and is local, b is local but only emits, and rd-1 is remote and tries to
// listen. Only a may receive the event.
TEST_F(CoreAppTest, EventsReachOnlyLocalDocumentsThatListen) {
  for (const char* label : {"a", "b", "rd-1"})
    ASSERT_TRUE(core->create_window({label, shell::AppPage{"index.html"}, label}));
  backend.start_document("a", 1, std::string(LOCAL), KEY);
  backend.start_document("b", 2, std::string(LOCAL), KEY);
  // The window was made with a local page, but the document announced in it is the server's. What
  // counts is the document now shown, not how the window was opened.
  backend.start_document("rd-1", 3, std::string(SERVER), KEY);
  backend.drain();
  for (const char* label : {"a", "rd-1"}) {
    // Picks the document id and address that belong to the label: 1 and the local page for a, 3
    // and the server's page for rd-1.
    auto listened = backend.call(label, KEY, label[0] == 'a' ? 1 : 3, std::string(label[0] == 'a' ? LOCAL : SERVER),
                                 "event.listen", R"({"event":"machine/selected"})");
    backend.drain();
  }
  auto emitted = backend.call("b", KEY, 2, std::string(LOCAL), "event.emit",
                              R"({"event":"machine/selected","payload":{"id":"\u00e9"}})");
  backend.drain();
  EXPECT_EQ(**emitted, "vnull");
  // The source is the label of the emitting window, added by the core and not sent by the page.
  // The accented letter stays in its escaped form, so the event text is plain ASCII.
  EXPECT_EQ(backend.windows.at("a").events,
            std::vector<std::string>{R"(1 {"event":"machine/selected","payload":{"id":"\u00e9"},"source":"b"})"});
  // The remote page was refused the listener and gets nothing.
  EXPECT_TRUE(backend.windows.at("rd-1").events.empty());
  // An emitter does not hear its own event unless it listens as well.
  EXPECT_TRUE(backend.windows.at("b").events.empty());
}

}  // namespace
