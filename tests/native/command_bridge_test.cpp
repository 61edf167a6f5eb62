// The command bridge: the seven commands, their replies and argument errors,
// the window commands' tasks, and which pages may call.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include "commands/arguments.hpp"
#include "commands/command_bridge.hpp"
#include "commands/trusted_origin.hpp"
#include "logic_fixture.hpp"

namespace {

using nlohmann::json;
using testing_support::Call;
using testing_support::LogicTest;
using testing_support::LOCAL_PAGE;
using testing_support::only_reply;

// Drives commands through the bridge against a fake application and an in-memory store, then
// checks the one reply, the windows and what was stored. Dispatch only decides whether a name
// belongs to the bridge and queues the work, so nothing is answered until the fake's tasks run; a
// refused page is the exception and gets its error at once. The members live for a whole test, so
// what the bridge has learnt about the server carries over from one call to the next.
class CommandBridgeTest : public LogicTest {
 protected:
  // Dispatches a call and runs the tasks it started; gives its one reply.
  std::string call(std::string name, shell::Payload args = json::object()) {
    // The log has to be read after run_tasks(): before that a permitted call has no reply, which
    // only_reply gives as "none".
    Call c(std::move(name), std::move(args));
    // A true result means the name is one of the bridge's own, not that the command succeeded;
    // errors arrive through the reply.
    EXPECT_TRUE(bridge_.dispatch_command(app_, c.invocation));
    app_.run_tasks();
    return only_reply(*c.log);
  }

  // Built on the fixture's settings_, a base class member and so constructed before it. A test
  // that needs a bridge with no memory of the server makes its own.
  commands::CommandBridge bridge_{settings_};
};

// Each row gives the two stored values before the call, the exact reply and the two values after
// it, so a command that touched the other setting would show up as well.
TEST_F(CommandBridgeTest, SettingsCommands) {
  // An empty optional means no entry in the store, which differs from an entry holding an empty
  // text. A reply reads "ok" and the JSON result, or "error" and the message.
  struct Case {
    const char* name;
    const char* command;
    json args;
    std::optional<std::string> server_before;
    std::optional<std::string> recent_before;
    std::string reply;
    std::optional<std::string> server_after;
    std::optional<std::string> recent_after;
  };
  const std::optional<std::string> none;
  // A stored text that is not UTF-8 is answered with null and left in place. The rows with bad
  // arguments start from an old value to prove that a failed set does not overwrite or remove it.
  const Case cases[] = {
      {"get server, nothing stored", "get_stored_server_url", json::object(), none, none, "ok null", none, none},
      {"get server, stored text as is", "get_stored_server_url", json::object(), " https://a.example/ ", none,
       R"(ok " https://a.example/ ")", " https://a.example/ ", none},
      {"get server, stored bytes not UTF-8", "get_stored_server_url", json::object(), "https://a\xff/", none,
       "ok null", "https://a\xff/", none},
      {"get server ignores arguments", "get_stored_server_url", json::array({1}), "x", none, R"(ok "x")", "x", none},
      {"get recent, nothing stored", "get_recent_machine", json::object(), none, none, "ok null", none, none},
      {"get recent", "get_recent_machine", json::object(), none, "https://m.example/7", R"(ok "https://m.example/7")",
       none, "https://m.example/7"},
      {"set server stores exactly", "set_stored_server_url", {{"url", " https://rmm.example.com/"}}, none, none,
       "ok null", " https://rmm.example.com/", none},
      {"set server replaces, ignores other keys", "set_stored_server_url", {{"url", "b"}, {"label", 1}}, "a", none,
       "ok null", "b", none},
      {"set server, empty text is a value", "set_stored_server_url", {{"url", ""}}, "a", none, "ok null", "", none},
      {"set server, missing key", "set_stored_server_url", json::object(), "old", none,
       "error invalid args `url` for command `set_stored_server_url`: command set_stored_server_url missing "
       "required key url",
       "old", none},
      {"set server, number", "set_stored_server_url", {{"url", 5}}, "old", none,
       "error invalid args `url` for command `set_stored_server_url`: invalid type: integer `5`, expected a string",
       "old", none},
      {"set recent", "set_recent_machine", {{"url", "https://m.example/1"}}, none, none, "ok null", none,
       "https://m.example/1"},
      {"set recent, value under another key", "set_recent_machine", {{"machine", "https://m.example/1"}}, none,
       "old",
       "error invalid args `url` for command `set_recent_machine`: command set_recent_machine missing required "
       "key url",
       none, "old"},
      {"clear server", "clear_stored_server_url", json::object(), "https://a.example", "r", "ok null", none, "r"},
      {"clear server, nothing stored", "clear_stored_server_url", json::object(), none, none, "ok null", none,
       none},
  };
  // Store, settings, application and bridge are made anew for each row, so neither stored values
  // nor the bridge's memory can leak from one row to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemoryCredentialStore store;
    settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
    fakes::FakeApplication app;
    const std::string service(config::APP_IDENTIFIER);
    // put() goes straight to the map, past the failure switches and the UTF-8 check, which is how
    // a row can start with bytes that no read would return.
    if (c.server_before) store.put(service, "server_url", *c.server_before);
    if (c.recent_before) store.put(service, "recent_machine_url", *c.recent_before);

    // This local hides the fixture's call() helper: the row needs its own application and store
    // rather than app_ and store_.
    Call call(c.command, c.args);
    // The bridge outlives its tasks, as the application's does.
    const commands::CommandBridge bridge(settings);
    // The call must be accepted even in the rows with bad arguments, since those are reported in
    // the reply.
    EXPECT_TRUE(bridge.dispatch_command(app, call.invocation));
    // Answered from the window's ordered queue, not as a detached task.
    EXPECT_EQ(app.run_tasks(), 1);
    // Read after the task has run. One reply is expected from every row, the failing ones
    // included.
    EXPECT_EQ(only_reply(*call.log), c.reply);
    EXPECT_EQ(app.spawned_tasks(), 0u);
    // stored() looks at the raw map, so the entry with invalid UTF-8 can be compared although
    // get_password would report an error for it.
    EXPECT_EQ(store.stored(service, "server_url"), c.server_after);
    EXPECT_EQ(store.stored(service, "recent_machine_url"), c.recent_after);
  }
}

// The second clear finds no entry and the store answers with its no-entry error; the command still
// reports success, so a page may clear without asking first whether something is stored.
TEST_F(CommandBridgeTest, ClearTwiceBothSucceed) {
  put(settings::SERVER_URL, "https://a.example");
  EXPECT_EQ(call("clear_stored_server_url"), "ok null");
  EXPECT_EQ(call("clear_stored_server_url"), "ok null");
}

// Failed reads and failed writes are treated differently: a read that fails looks to the page like
// nothing stored, while a failed set passes the store's message on unchanged.
TEST_F(CommandBridgeTest, StoreFailures) {
  put(settings::SERVER_URL, "kept");
  // This stays set until the test ends, so stored_server() below must look past the failing read
  // path to find the kept value.
  store_.fail_reads_with = store_failure("Couldn't access platform secure storage: no daemon");
  EXPECT_EQ(call("get_stored_server_url"), "ok null");
  EXPECT_EQ(call("get_recent_machine"), "ok null");

  // The same switch makes deletes fail, which is what the clear command further down runs into.
  store_.fail_writes_with = store_failure("Platform secure storage failure: the collection is locked");
  EXPECT_EQ(call("set_stored_server_url", json{{"url", "new"}}),
            "error Platform secure storage failure: the collection is locked");
  EXPECT_EQ(call("set_recent_machine", json{{"url", "new"}}),
            "error Platform secure storage failure: the collection is locked");
  // A delete that fails is no failure of the command.
  EXPECT_EQ(call("clear_stored_server_url"), "ok null");
  // Neither the refused set nor the refused clear changed the entry, although the clear reported
  // success.
  EXPECT_EQ(stored_server(), "kept");
}

TEST_F(CommandBridgeTest, ArgumentOfEveryJsonKind) {
  const std::string prefix = "error invalid args `url` for command `set_stored_server_url`: invalid type: ";
  struct Case {
    const char* json_text;
    std::string found;
  };
  // The two long integers are the largest unsigned and the smallest signed 64-bit values, which a
  // detour through double would garble. For 5e-324 the digit 5 sits at decimal place 324, hence
  // 323 zeros before it; 1e300 is a 1 with 300 zeros and then ".0".
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"-1.5", "floating point `-1.5`"},
      {"5.0", "floating point `5.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e-7", "floating point `0.0000001`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"1e300", "floating point `1" + std::string(300, '0') + ".0`"},
      {"-0.0", "floating point `-0.0`"},
      {"100.0", "floating point `100.0`"},
      {"123.456", "floating point `123.456`"},
      {"-1e-7", "floating point `-0.0000001`"},
      {"5e-324", "floating point `0." + std::string(323, '0') + "5`"},
      {"{}", "map"},
      {R"({"url": "nested"})", "map"},
      {"[]", "sequence"},
      {R"(["https://a.example"])", "sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_text);
    json args = json::object();
    // Parsing text rather than writing C++ literals lets the parser choose the number type, and it
    // keeps the difference between 5, 5.0 and -0.0 that the expected texts depend on.
    args["url"] = json::parse(c.json_text);
    EXPECT_EQ(call("set_stored_server_url", args), prefix + c.found + ", expected a string");
  }
  // Nothing was stored before the loop, so an entry here would mean that one of the rejected
  // values had been converted to text and written.
  EXPECT_EQ(stored_server(), std::nullopt);
}

// Tested directly because the commands accept a string argument and so do not describe one in an
// error. Quotes, backslashes and line breaks come out escaped: a real newline becomes a backslash
// and an n.
TEST(DescribeJsonValue, Strings) {
  EXPECT_EQ(commands::describe_json_value("x"), "string \"x\"");
  EXPECT_EQ(commands::describe_json_value("a\"b\\c\n"), R"(string "a\"b\\c\n")");
}

// A payload is either JSON or raw bytes, and the two fail differently. JSON that is no object
// counts as lacking the key, so a one-element array is not taken as a positional argument; bytes
// get their own message, even when there are none.
TEST_F(CommandBridgeTest, ArgumentsThatAreNoObject) {
  struct Case {
    const char* name;
    shell::Payload args;
    std::string reply;
  };
  const std::string missing =
      "error invalid args `url` for command `set_recent_machine`: command set_recent_machine missing required key url";
  const Case cases[] = {
      {"bytes", shell::RawBytes{'h', 't', 't', 'p'},
       "error invalid args `url` for command `set_recent_machine`: command set_recent_machine expected a value "
       "for key url but the IPC call used a bytes payload"},
      {"empty bytes", shell::RawBytes{},
       "error invalid args `url` for command `set_recent_machine`: command set_recent_machine expected a value "
       "for key url but the IPC call used a bytes payload"},
      {"null", json(nullptr), missing},
      {"array", json::array({"https://a.example"}), missing},
      {"string", json("https://a.example"), missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("set_recent_machine", c.args), c.reply);
  }
  // The array and string rows carry a usable URL, so this also shows that it was not picked up
  // from the wrong place.
  EXPECT_EQ(stored_recent(), std::nullopt);
}

// Names are matched exactly: case, surrounding blanks, a trailing newline and a dash in place of
// an underscore each make a different name. For those the bridge returns false and writes no
// reply, leaving the answer to its caller.
TEST_F(CommandBridgeTest, OtherNamesAreLeftToTheShell) {
  const char* names[] = {
      "Get_stored_server_url", "GET_STORED_SERVER_URL", "get_stored_server_url ", " open_dashboard",
      "open-rd-window",        "open_rd_window\n",      "",                        "window.close",
      "shell.open",            "unknown",
  };
  // A known value in the store, together with arguments that would suit a set command, makes a
  // wrongly matched name visible as "changed" at the end.
  put(settings::SERVER_URL, "kept");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Call c(name, json{{"url", "changed"}, {"label", "rd-1"}, {"title", "t"}});
    EXPECT_FALSE(bridge_.dispatch_command(app_, c.invocation));
    EXPECT_EQ(only_reply(*c.log), "none");
  }
  // A name with a NUL inside is not a command either.
  Call c(std::string("get_stored_server_url\0x", 23), json::object());
  // The name is 21 characters, a NUL and an x, 23 in all. The explicit length keeps the tail, and
  // a comparison that stopped at the NUL would wrongly take it for the command.
  EXPECT_FALSE(bridge_.dispatch_command(app_, c.invocation));

  EXPECT_EQ(app_.spawned_tasks(), 0u);
  EXPECT_EQ(stored_server(), "kept");
}

// Both window commands return from dispatch with one task waiting and no reply. Decoding inside
// the task means that even an argument error comes later, so a caller must not expect an answer
// when dispatch returns.
TEST_F(CommandBridgeTest, WindowCommandsAnswerFromTheirTask) {
  for (const char* name : {"open_dashboard", "open_rd_window"}) {
    SCOPED_TRACE(name);
    // Bad arguments too: they are decoded in the task, not in the dispatch.
    Call c(name, shell::RawBytes{1, 2, 3});
    // Accepted although the bytes are no usable arguments: at this point only the name and the
    // calling page have been looked at.
    EXPECT_TRUE(bridge_.dispatch_command(app_, c.invocation));
    EXPECT_EQ(only_reply(*c.log), "none");
    EXPECT_EQ(app_.pending_tasks(), 1u);
    app_.run_tasks();
    // Which reply it is does not matter here, since the two commands treat the bytes differently;
    // it only has to have arrived by now.
    EXPECT_NE(only_reply(*c.log), "none");
  }
}

// Arguments are decoded as label, url, title, and the first one that fails is the one reported.
// With label 5, url true and no title, the reply names the label alone.
TEST_F(CommandBridgeTest, OpenRdWindowDecodesLabelUrlTitleInOrder) {
  const std::string head = "error invalid args `";
  struct Case {
    const char* name;
    json args;
    std::string reply;
  };
  const Case cases[] = {
      {"nothing", json::object(),
       "error invalid args `label` for command `open_rd_window`: command open_rd_window missing required key label"},
      {"no label, no title", {{"url", "https://a.example"}},
       "error invalid args `label` for command `open_rd_window`: command open_rd_window missing required key label"},
      {"label of another type, title absent", {{"label", 5}, {"url", true}},
       "error invalid args `label` for command `open_rd_window`: invalid type: integer `5`, expected a string"},
      {"no url", {{"label", "rd-1"}, {"title", "t"}},
       "error invalid args `url` for command `open_rd_window`: command open_rd_window missing required key url"},
      {"url of another type", {{"label", "rd-1"}, {"url", json::object()}},
       "error invalid args `url` for command `open_rd_window`: invalid type: map, expected a string"},
      {"no title", {{"label", "rd-1"}, {"url", "https://a.example"}},
       "error invalid args `title` for command `open_rd_window`: command open_rd_window missing required key title"},
      {"title null", {{"label", "rd-1"}, {"url", "https://a.example"}, {"title", nullptr}},
       "error invalid args `title` for command `open_rd_window`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("open_rd_window", c.args), c.reply);
  }
  EXPECT_EQ(call("open_rd_window", shell::RawBytes{'x'}),
            "error invalid args `label` for command `open_rd_window`: command open_rd_window expected a value for "
            "key label but the IPC call used a bytes payload");
  // No row got as far as the shell or the store: all three arguments must decode before a window
  // is made or the recent machine is written.
  EXPECT_EQ(app_.window_count(), 0u);
  EXPECT_EQ(stored_recent(), std::nullopt);
}

// Walks through the outcomes in turn: a new window stores its URL as the recent machine, an open
// label is focused and its URL ignored, and a failed creation leaves the stored value alone.
TEST_F(CommandBridgeTest, OpenRdWindowOpensWhatItIsGiven) {
  // No prefix, no check of its own: a label without "rd-" goes through.
  EXPECT_EQ(call("open_rd_window",
                 json{{"label", "session-9"}, {"url", "https://rmm.example.com/rd/9"}, {"title", "Machine 9"}}),
            "ok null");
  ASSERT_TRUE(app_.has_window("session-9"));
  EXPECT_EQ(app_.window("session-9")->title, "Machine 9");
  EXPECT_EQ(loaded_url("session-9"), "https://rmm.example.com/rd/9");
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/rd/9");

  // Open label, another URL, even a bad one: focused, nothing stored.
  put(settings::RECENT_MACHINE_URL, "sentinel");
  // The label is looked up before the URL is parsed; otherwise this malformed URL would give an
  // error instead of a focus.
  EXPECT_EQ(call("open_rd_window", json{{"label", "session-9"}, {"url", "::bad::"}, {"title", "x"}}), "ok null");
  EXPECT_EQ(loaded_url("session-9"), "https://rmm.example.com/rd/9");
  EXPECT_EQ(stored_recent(), "sentinel");

  // A window the command did not create is focused in the same way, so the label alone decides.
  app_.add_window("main");
  EXPECT_EQ(call("open_rd_window", json{{"label", "main"}, {"url", "https://a.example"}, {"title", "x"}}),
            "ok null");
  EXPECT_EQ(app_.request_count("focus main"), 1u);
  EXPECT_EQ(app_.request_count("create main"), 0u);

  // This label is not open, so the URL does get parsed, and a relative one is refused.
  EXPECT_EQ(call("open_rd_window", json{{"label", "rd-2"}, {"url", "rd/2"}, {"title", "x"}}),
            "error bad url: relative URL without a base");
  // Here the URL is good and the refusal comes from the shell; its text reaches the page as it is.
  app_.fail_create_with = "the shell refused";
  EXPECT_EQ(call("open_rd_window", json{{"label", "rd-3"}, {"url", "https://a.example"}, {"title", "x"}}),
            "error the shell refused");
  // The sentinel survived two focuses and two failures, so the recent machine is written only once
  // a window has been created.
  EXPECT_EQ(stored_recent(), "sentinel");
}

// The address comes from the stored server, or from the default one when nothing is stored, and
// not from the call. Opening the dashboard also records it as the recent machine.
TEST_F(CommandBridgeTest, OpenDashboardIgnoresArguments) {
  EXPECT_EQ(call("open_dashboard", json{{"url", "https://elsewhere.example"}}), "ok null");
  EXPECT_EQ(loaded_url("dashboard"), "https://rmm.tolvarine.com/dashboard");
  EXPECT_EQ(app_.window("dashboard")->title, "QX Dashboard");
  EXPECT_EQ(stored_recent(), "https://rmm.tolvarine.com/dashboard");

  // The window is still open, so this call focuses it rather than making a second one.
  EXPECT_EQ(call("open_dashboard"), "ok null");
  EXPECT_EQ(app_.request_count("focus dashboard"), 1u);

  // The window has to be closed first, or the next call would just focus it and not build an
  // address. A stored value replaces the default server even when no absolute address can be made
  // from it.
  app_.close_window("dashboard");
  put(settings::SERVER_URL, "");
  EXPECT_EQ(call("open_dashboard"), "error bad url: relative URL without a base");
}

// Window commands in flight never hold up other calls.
TEST(CommandBridgeThreads, CallsAreNotBlockedByAWindowCommandInFlight) {
  // This fake runs its tasks on threads, so a window command can really be held up halfway while
  // another call is made.
  fakes::MemoryCredentialStore store;
  settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
  fakes::FakeApplication app(fakes::FakeApplication::Tasks::Threads);
  commands::CommandBridge bridge(settings);
  std::promise<void> release;
  // A shared_future can be copied into the hook and waited on through a const copy; a plain future
  // can only be moved.
  std::shared_future<void> released = release.get_future().share();
  // Holds the open_rd_window task just before its window is created, until the promise is
  // fulfilled below.
  app.before_create = [released](std::string_view) { released.wait(); };

  Call open("open_rd_window", json{{"label", "rd-1"}, {"url", "https://a.example"}, {"title", "t"}});
  ASSERT_TRUE(bridge.dispatch_command(app, open.invocation));
  Call get("get_stored_server_url", json::object());
  ASSERT_TRUE(bridge.dispatch_command(app, get.invocation));
  // The promise is still unfulfilled here, so a get that had to wait for the window command could
  // not have been answered yet.
  EXPECT_EQ(only_reply(*get.log), "ok null");

  // The release must come before join_tasks(), which would otherwise wait for a task that is
  // itself waiting on the promise.
  release.set_value();
  app.join_tasks();
  EXPECT_EQ(only_reply(*open.log), "ok null");
}

// Twenty calls race for one label, each with another URL. Looking for the window and creating it
// are separate steps, so two tasks may both find it absent; the shell then lets one creation
// through and refuses the other.
TEST(CommandBridgeThreads, ConcurrentCallsForOneLabelMakeOneWindow) {
  fakes::MemoryCredentialStore store;
  settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
  fakes::FakeApplication app(fakes::FakeApplication::Tasks::Threads);
  commands::CommandBridge bridge(settings);

  std::vector<Call> calls;
  for (int i = 0; i < 20; ++i) {
    calls.emplace_back("open_rd_window",
                       json{{"label", "rd-1"}, {"url", "https://a.example/" + std::to_string(i)}, {"title", "t"}});
  }
  // Dispatching starts after the vector is filled, so its growth cannot move a Call whose task is
  // already running, and the tasks start close together.
  for (auto& c : calls) ASSERT_TRUE(bridge.dispatch_command(app, c.invocation));
  app.join_tasks();

  // Checked after the join, when no task can still be creating a window.
  EXPECT_EQ(app.window_count(), 1u);
  for (const auto& c : calls) {
    const std::string reply = only_reply(*c.log);
    // Focused or created, or lost the race to the shell's one-window rule.
    EXPECT_TRUE(reply == "ok null" || reply == "error a window labelled `rd-1` already exists") << reply;
  }
}

// With forty different labels there is no race for a window, so each call must succeed. What the
// tasks do share is the recent-machine entry, which they write in an order that is not fixed.
TEST(CommandBridgeThreads, ConcurrentCallsForDistinctLabels) {
  fakes::MemoryCredentialStore store;
  settings::SettingsStore settings{store, std::string(config::APP_IDENTIFIER)};
  fakes::FakeApplication app(fakes::FakeApplication::Tasks::Threads);
  commands::CommandBridge bridge(settings);

  std::vector<Call> calls;
  // Collects the URLs handed out, because the test cannot predict which write comes last, only
  // that the result is one of them whole.
  std::set<std::string> urls;
  for (int i = 0; i < 40; ++i) {
    const std::string url_text = "https://a.example/" + std::to_string(i);
    urls.insert(url_text);
    calls.emplace_back("open_rd_window", json{{"label", "rd-" + std::to_string(i)}, {"url", url_text}, {"title", "t"}});
  }
  for (auto& c : calls) ASSERT_TRUE(bridge.dispatch_command(app, c.invocation));
  app.join_tasks();

  EXPECT_EQ(app.window_count(), 40u);
  for (const auto& c : calls) EXPECT_EQ(only_reply(*c.log), "ok null");
  // The last writer wins; whichever it was, it is one of the URLs opened.
  const auto recent = store.stored(std::string(config::APP_IDENTIFIER), "recent_machine_url");
  // An assertion rather than an expectation, since the next line dereferences the optional.
  ASSERT_TRUE(recent.has_value());
  EXPECT_TRUE(urls.contains(*recent));
}

// ---- which pages may call ---------------------------------------------------

const char* const ALL_COMMANDS[] = {
    "get_stored_server_url", "set_stored_server_url", "clear_stored_server_url", "get_recent_machine",
    "set_recent_machine",    "open_dashboard",        "open_rd_window",
};

// Runs the seven commands from three foreign pages, 21 calls in all. The arguments hold every key
// the commands read, so a refusal cannot be mistaken for an argument error.
TEST_F(CommandBridgeTest, ForeignPagesAreRefusedEveryCommand) {
  put(settings::SERVER_URL, "https://rmm.example.com");
  put(settings::RECENT_MACHINE_URL, "https://rmm.example.com/rd/1");
  const json args{{"url", "https://evil.example/login"}, {"label", "rd-9"}, {"title", "t"}};
  for (const char* page : {"https://evil.example/", "javascript:alert(1)", "about:blank"}) {
    for (const char* name : ALL_COMMANDS) {
      SCOPED_TRACE(std::string(name) + " from " + page);
      Call c(name, args, shell::PageOrigin::Remote, page, "rd-1");
      // A refused call still counts as handled: returning false would mean that the name is not
      // the bridge's.
      EXPECT_TRUE(bridge_.dispatch_command(app_, c.invocation));
      // Read without running tasks, because the refusal is written during dispatch itself.
      EXPECT_EQ(only_reply(*c.log), "error Command " + std::string(name) + " not allowed by ACL");
    }
  }
  // Together these checks show that a refusal has no side effects: no task, no request to the
  // shell and no change to either setting.
  EXPECT_EQ(app_.spawned_tasks(), 0u);
  EXPECT_EQ(app_.requests(), std::vector<std::string>{});
  EXPECT_EQ(stored_server(), "https://rmm.example.com");
  EXPECT_EQ(stored_recent(), "https://rmm.example.com/rd/1");
}

TEST_F(CommandBridgeTest, ServerPagesAndLocalPagesMayCall) {
  put(settings::SERVER_URL, "https://rmm.example.com/");
  // The shell marks a remote document as the server's once the judge said so.
  Call remote("get_recent_machine", json::object(), shell::PageOrigin::Remote,
              "https://rmm.example.com/machines?id=4", "dashboard");
  // This flag is what admits the remote page. The bridge does not work it out from the URL, so a
  // caller must set it before dispatching.
  remote.invocation.server_page = true;
  EXPECT_TRUE(bridge_.dispatch_command(app_, remote.invocation));
  app_.run_tasks();
  EXPECT_EQ(only_reply(*remote.log), "ok null");

  // A local page needs no flag and may even have an empty URL; its origin is enough.
  Call local("get_stored_server_url", json::object(), shell::PageOrigin::Local, "", "main");
  EXPECT_TRUE(bridge_.dispatch_command(app_, local.invocation));
  app_.run_tasks();
  EXPECT_EQ(only_reply(*local.log), R"(ok "https://rmm.example.com/")");
}

// The caller check reads no store: a remote page without the judge's verdict
// is refused even when its URL is the server's, and the refusal is at once.
TEST_F(CommandBridgeTest, TheVerdictNotTheUrlDecides) {
  put(settings::SERVER_URL, "https://rmm.example.com/");
  // A permitted get would turn this failure into "ok null", so the refusal expected below cannot
  // be confused with a read that went wrong.
  store_.fail_reads_with = store_failure("must not be read");
  Call c("get_stored_server_url", json::object(), shell::PageOrigin::Remote, "https://rmm.example.com/", "main");
  EXPECT_TRUE(bridge_.dispatch_command(app_, c.invocation));
  EXPECT_EQ(only_reply(*c.log), "error Command get_stored_server_url not allowed by ACL");
  // Nothing waits in a queue either, so the refusal is complete when dispatch returns.
  EXPECT_EQ(app_.pending_tasks(), 0u);
}

// Settings commands leave the UI thread: each waits in its window's queue,
// in the order the page made them, so a set and a get read what was set.
TEST_F(CommandBridgeTest, SettingsCommandsRunInTheirWindowsQueue) {
  // Both calls come from the same window, whose label names the queue. Both are dispatched before
  // a task runs, so the get sees the new value only if the queue keeps their order.
  Call set("set_recent_machine", json{{"url", "https://m.example/1"}}, shell::PageOrigin::Local, LOCAL_PAGE, "main");
  Call get("get_recent_machine", json::object(), shell::PageOrigin::Local, LOCAL_PAGE, "main");
  EXPECT_TRUE(bridge_.dispatch_command(app_, set.invocation));
  EXPECT_TRUE(bridge_.dispatch_command(app_, get.invocation));
  EXPECT_EQ(only_reply(*set.log), "none");
  // One entry per queued task, giving the queue it went to: two entries for "main" mean that both
  // calls share one queue.
  EXPECT_EQ(app_.ordered_queues(), (std::vector<std::string>{"main", "main"}));
  app_.run_tasks();
  EXPECT_EQ(only_reply(*set.log), "ok null");
  EXPECT_EQ(only_reply(*get.log), R"(ok "https://m.example/1")");
}

// Writing or clearing the server re-judges every open page; the recent
// machine does not.
TEST_F(CommandBridgeTest, ChangingTheServerRejudgesOpenPages) {
  struct Case {
    const char* command;
    json args;
    std::size_t rejudged;
  };
  // The rows share one bridge and their order matters: the get comes after the clear, when the
  // bridge already knows that no server is stored, so it learns nothing new and asks for no
  // re-judging.
  const Case cases[] = {
      {"set_stored_server_url", json{{"url", "https://rmm.example.com"}}, 1},
      {"clear_stored_server_url", json::object(), 1},
      {"set_recent_machine", json{{"url", "https://m.example/1"}}, 0},
      {"get_stored_server_url", json::object(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The counter runs on for the whole test, so each row compares the difference rather than the
    // total.
    const std::size_t before = app_.rejudge_requests();
    EXPECT_EQ(call(c.command, c.args), "ok null");
    EXPECT_EQ(app_.rejudge_requests() - before, c.rejudged);
  }
}

// Judges pages from the stored text alone: the default server counts only while nothing is stored,
// and a stored text without a usable origin matches no remote page.
TEST_F(CommandBridgeTest, TheJudgeGoesByTheStoredServer) {
  struct Case {
    std::optional<std::string> stored;
    const char* page;
    bool server;
  };
  const Case cases[] = {
      {std::nullopt, "https://rmm.tolvarine.com/dashboard", true},
      {"https://rmm.example.com", "https://rmm.example.com/machines/1", true},
      {"https://rmm.example.com", "https://rmm.tolvarine.com/dashboard", false},
      {"https://rmm.example.com", "https://evil.example/", false},
      {"javascript:alert(1)//", "https://evil.example/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.stored) {
      put(settings::SERVER_URL, *c.stored);
    } else {
      // The first row has nothing to remove, so the result is deliberately dropped; only the
      // absence of the entry matters.
      static_cast<void>(settings_.remove_setting(settings::SERVER_URL));
    }
    // A fresh start: the judge keeps what it read for the run.
    const commands::CommandBridge bridge(settings_);
    std::optional<bool> verdict;
    // The callback writes to a local by reference, so the tasks have to run within the same pass
    // of the loop.
    bridge.judge_document(app_, c.page, [&](bool server) { verdict = server; });
    EXPECT_FALSE(verdict.has_value());  // read on a worker, not here
    app_.run_tasks();
    // Compares the optional as a whole, so a callback that was not called fails the check just as
    // a wrong verdict does.
    EXPECT_EQ(verdict, c.server);
  }
}

// Counts the store reads because each read of a locked keyring can raise a prompt. The first
// judgement reads, and its outcome, failure included, is kept and used for later pages until a
// command brings news of the server.
TEST_F(CommandBridgeTest, JudgingPagesAsksTheLockedKeyringOnce) {
  put(settings::SERVER_URL, "https://rmm.example.com");
  store_.fail_reads_with = store_failure("Cannot get secret of a locked item");
  const auto judge = [&](const char* page) {
    std::optional<bool> verdict;
    bridge_.judge_document(app_, page, [&](bool server) { verdict = server; });
    app_.run_tasks();
    return verdict;
  };
  // A page reloading itself: the prompt was dismissed once, and the server
  // is unknown from then on, its own pages included.
  for (int reload = 0; reload < 5; ++reload) EXPECT_EQ(judge("https://evil.example/"), false);
  EXPECT_EQ(judge("https://rmm.example.com/dashboard"), false);
  // Six judgements and one read: the failure was remembered too, so a page that keeps reloading
  // cannot bring the prompt back.
  EXPECT_EQ(store_.reads(), 1u);

  // The user unlocks when the connect page asks for the server: from then
  // on pages are judged by it, and the open ones again.
  store_.fail_reads_with.reset();
  // Taken before the get, which is expected to add exactly one request, because the server was
  // unknown until then.
  const std::size_t rejudged = app_.rejudge_requests();
  EXPECT_EQ(call("get_stored_server_url"), R"(ok "https://rmm.example.com")");
  EXPECT_EQ(app_.rejudge_requests(), rejudged + 1);
  EXPECT_EQ(judge("https://rmm.example.com/dashboard"), true);
  EXPECT_EQ(judge("https://evil.example/"), false);
  // The second read was made by the get command; the two judgements after it used the value it had
  // found.
  EXPECT_EQ(store_.reads(), 2u);

  // What the application writes is what it judges by, unread.
  EXPECT_EQ(call("set_stored_server_url", json{{"url", "https://other.example"}}), "ok null");
  EXPECT_EQ(judge("https://other.example/"), true);
  EXPECT_EQ(store_.reads(), 2u);
}

// Checks the rule as a plain function of origin, page URL and stored text. Scheme, host and port
// must agree, letter case in scheme and host does not count, and the path plays no part.
TEST(TrustedOrigin, WhichPagesMayCall) {
  constexpr auto L = shell::PageOrigin::Local;
  constexpr auto R = shell::PageOrigin::Remote;
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> stored;
    shell::PageOrigin origin;
    const char* page;
    bool trusted;
  };
  // An omitted port equals the scheme's default, so https with :443 matches and :8443 does not. A
  // stored http server on port 80 also admits https on 443, while one stored with port 8080 admits
  // neither 8081 nor https on 8080. Host names must match whole: neither a subdomain nor a longer
  // name that merely begins with the server's will do.
  const Case cases[] = {
      // the application's own pages, whatever their URL reads
      {none, L, "qxrd://localhost/index.html", true},
      {"https://rmm.example.com", L, "", true},
      // nothing stored: the default server
      {none, R, "https://rmm.tolvarine.com/dashboard", true},
      {none, R, "https://RMM.tolvarine.com:443/x", true},
      {none, R, "https://rmm.tolvarine.com:8443/", false},
      {none, R, "http://rmm.tolvarine.com/", false},
      {none, R, "https://rmm.tolvarine.com.evil.example/", false},
      {none, R, "https://evil.example/?next=https://rmm.tolvarine.com", false},
      {none, R, "https://evil.example/#https://rmm.tolvarine.com", false},
      // a stored server replaces the default one
      {"https://rmm.example.com", R, "https://rmm.example.com/machines/1", true},
      {"https://rmm.example.com", R, "https://rmm.tolvarine.com/dashboard", false},
      {"HTTPS://RMM.Example.COM/app/", R, "https://rmm.example.com/other", true},
      {"https://rmm.example.com/", R, "https://sub.rmm.example.com/", false},
      {"https://rmm.example.com", R, "http://rmm.example.com/", false},
      // http on the default port: its https counterpart too
      {"http://rmm.example.com", R, "http://rmm.example.com/dashboard", true},
      {"http://rmm.example.com", R, "https://rmm.example.com/dashboard", true},
      {"http://rmm.example.com:80/", R, "https://rmm.example.com/", true},
      {"http://rmm.example.com", R, "https://rmm.example.com:8443/", false},
      // an explicit port: that origin only
      {"http://127.0.0.1:8080/", R, "http://127.0.0.1:8080/dashboard", true},
      {"http://127.0.0.1:8080/", R, "http://127.0.0.1:8081/dashboard", false},
      {"http://127.0.0.1:8080/", R, "https://127.0.0.1:8080/", false},
      {"http://[::1]:8080", R, "http://[::1]:8080/x", true},
      // a stored text with no usable origin trusts no remote page
      {"", R, "https://rmm.tolvarine.com/", false},
      {"rmm.example.com", R, "https://rmm.example.com/", false},
      {"file:///srv/rmm/", R, "file:///srv/rmm/dashboard", false},
      {"data:text/html,x", R, "data:text/html,x", false},
      // opaque or unparsable pages never
      {none, R, "javascript:alert(1)", false},
      {none, R, "data:text/html,<script>1</script>", false},
      {none, R, "about:blank", false},
      {none, R, "file:///etc/passwd", false},
      {none, R, "", false},
      {none, R, "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<nothing stored>") + " / " + (c.origin == L ? "local " : "remote ") + c.page);
    EXPECT_EQ(commands::is_trusted_caller(c.origin, c.page, c.stored), c.trusted);
  }
}

}  // namespace
