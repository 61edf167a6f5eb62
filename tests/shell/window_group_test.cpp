// The `window` and `webview` groups as pages call them, through the real
// core over a backend without a display: the arguments and their errors,
// the answers' JSON, and the requests that reach the backend, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_backend.hpp"
#include "shell_backend/builtin_groups.hpp"
#include "shell_core/core_app.hpp"

namespace {

// The core is set up with this key, and the main window's document and each call carry the same
// one.
constexpr std::string_view KEY = "0123456789abcdef";
// The address the main window's page calls from. It is also what an AppPage of "index.html" comes
// to, as the check on window "c" in the last test shows.
constexpr std::string_view LOCAL = "qxrd://localhost/index.html";

// Each test gets its own backend and core with three windows. A call goes in as a page's message,
// through the core's access check and the group, to the backend; what happened there is read back
// from `backend.log`.
class WindowGroup : public ::testing::Test {
 protected:
  // Declared before the core, which is built on it, so that the core is destroyed first.
  fakes::HeadlessBackend backend;
  std::unique_ptr<shell::CoreApp> core;

  // A failed ASSERT in here makes gtest skip the test's body, so the tests can rely on all three
  // windows being there.
  void SetUp() override {
    shell::Context context;
    context.config.identity = {"QX Test", "1.2.3", "com.example.qx"};
    // Every operation of both groups, for local pages.
    for (const shell::BuiltinGroup& group : shell::builtin_groups()) {
      // Operations of the other groups get no entry in the manifest, so pages may not call them.
      if (group.name != "window" && group.name != "webview") continue;
      for (const std::string_view operation : group.operations)
        context.manifest.allowed[std::string(group.name) + "." + std::string(operation)] = {
            {shell::PageOrigin::Local, "", {"*"}, {}}};
    }
    shell::AssemblyParts parts;
    parts.invoke_key = std::string(KEY);
    // Both the parts and the context are moved in, so the manifest must be filled before this line
    // and neither may be used after it.
    core = std::make_unique<shell::CoreApp>(std::move(parts), std::move(context), backend);
    // The sizes differ on purpose: 640x480 here, none given for "other", which then reports
    // 800x600, and 300x200 for "fixed". A query answered for the wrong window shows up in its
    // numbers.
    ASSERT_TRUE(core->create_window({"main", shell::AppPage{"index.html"}, "Main", {640, 480}}));
    ASSERT_TRUE(core->create_window({"other", shell::AppPage{"index.html"}, "Other"}));
    shell::WindowSpec fixed{"fixed", shell::AppPage{"index.html"}, "Fixed", {300, 200}};
    fixed.resizable = false;
    ASSERT_TRUE(core->create_window(fixed));
    // Only "main" gets a document, so it is the window all calls come from. The document number 1,
    // the address and the key are repeated in call().
    backend.start_document("main", 1, std::string(LOCAL), KEY);
    // Work left from the start-up runs first and the log is cleared after it, so the tests can
    // compare the log from its first entry.
    backend.drain();
    backend.log.clear();
  }

  // The encoded reply to a call from the main window's page: "v<json>" or
  // "e<error>".
  std::string call(const std::string& command, std::string_view args) {
    auto reply = backend.call("main", KEY, 1, std::string(LOCAL), command, args);
    // The reply may be filled in only by queued work, so it is read after the drain; one that
    // still has no value shows as "(no reply)".
    backend.drain();
    return reply->value_or("(no reply)");
  }

  struct Case {
    const char* command;
    const char* args;
    const char* reply;
  };
  // The cases run in order on the same windows, so an earlier one can set up a later one, as
  // hiding a window does for the visibility query after it.
  void expect_replies(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
  }

  // What reached the backend besides the replies.
  std::vector<std::string> requests() const {
    // Entries such as "reply main vnull" are left out and the order of the rest is kept, so an
    // empty result means the backend was asked to change nothing that it logs.
    std::vector<std::string> out;
    for (const std::string& entry : backend.log)
      if (!entry.starts_with("reply ")) out.push_back(entry);
    return out;
  }
};

TEST_F(WindowGroup, QueriesAnswerFromTheBackendInTheirJsonShape) {
  // The outer and inner values must agree: the frame starts at 100,200 and the content at 105,250,
  // so 640x480 inside becomes 650x535 outside, with 5 at each side, 50 above and 5 below. Monitors
  // cover their first pixel but not the one past their end: x 1919 is the last column of the first
  // and 1920 the first of the second, while y 1080 is already below the first. Labels come back
  // sorted, not in the order of creation.
  expect_replies(
      {
          // The calling window, or the one `label` names.
          {"window.title", "{}", R"(v"Main")"},
          {"window.title", R"({"label":null})", R"(v"Main")"},
          {"window.title", R"({"label":"other"})", R"(v"Other")"},
          {"window.inner_size", "{}", R"(v{"height":480,"width":640})"},
          {"window.inner_size", R"({"label":"other"})", R"(v{"height":600,"width":800})"},
          {"window.outer_size", "{}", R"(v{"height":535,"width":650})"},
          {"window.inner_position", "{}", R"(v{"x":105,"y":250})"},
          {"window.outer_position", "{}", R"(v{"x":100,"y":200})"},
          {"window.scale_factor", "{}", "v1"},
          {"window.is_visible", "{}", "vtrue"},
          {"window.is_resizable", R"({"label":"fixed"})", "vfalse"},
          {"window.is_maximizable", R"({"label":"fixed"})", "vfalse"},
          {"window.is_maximized", "{}", "vfalse"},
          {"window.is_closable", "{}", "vtrue"},
          {"window.is_always_on_top", "{}", "vfalse"},
          {"window.theme", "{}", R"(v"dark")"},
          {"window.cursor_position", "{}", R"(v{"x":5,"y":7})"},
          {"window.get_all_windows", "{}", R"(v["fixed","main","other"])"},
          // Monitors: an unnamed one has a null name.
          {"window.available_monitors", "{}",
           R"(v[{"name":"Studio 27","position":{"x":0,"y":0},"scaleFactor":1,"size":{"height":1080,"width":1920}},)"
           R"({"name":null,"position":{"x":1920,"y":0},"scaleFactor":2,"size":{"height":1024,"width":1280}}])"},
          {"window.primary_monitor", "{}",
           R"(v{"name":"Studio 27","position":{"x":0,"y":0},"scaleFactor":1,"size":{"height":1080,"width":1920}})"},
          {"window.current_monitor", R"({"label":"other"})",
           R"(v{"name":"Studio 27","position":{"x":0,"y":0},"scaleFactor":1,"size":{"height":1080,"width":1920}})"},
          // A point belongs to the monitor it lies on, edges by their top-left.
          {"window.monitor_from_point", R"({"x":1920,"y":1023})",
           R"(v{"name":null,"position":{"x":1920,"y":0},"scaleFactor":2,"size":{"height":1024,"width":1280}})"},
          {"window.monitor_from_point", R"({"x":1919,"y":1079})",
           R"(v{"name":"Studio 27","position":{"x":0,"y":0},"scaleFactor":1,"size":{"height":1080,"width":1920}})"},
          {"window.monitor_from_point", R"({"x":1919,"y":1080})", "vnull"},
          {"window.monitor_from_point", R"({"x":-1,"y":0})", "vnull"},
          {"webview.get_all_webviews", "{}",
           R"(v[{"label":"fixed","windowLabel":"fixed"},{"label":"main","windowLabel":"main"},)"
           R"({"label":"other","windowLabel":"other"}])"},
          {"webview.position", "{}", R"(v{"x":0,"y":20})"},
          {"webview.size", R"({"label":"fixed"})", R"(v{"height":200,"width":300})"},
      });
  EXPECT_TRUE(requests().empty()) << "queries ask, they do not act";
}

TEST_F(WindowGroup, BadArgumentsAndUnknownWindowsAreRefusedWithTheCommandsName) {
  // Without a pointer the cursor query has nothing to answer from and must give an error instead
  // of a made-up position. The fixture is new for each test, so this stays here.
  backend.pointer.reset();
  // `x` is checked before `y`, so empty arguments complain of `x`. The values 1000001 and -1000001
  // must be refused as out of range, which is a different error from a wrong type. The refusal to
  // maximize "fixed" names the window and has no command in front, unlike the argument errors.
  expect_replies(
      {
          {"window.title", R"({"label":"nope"})", "ewindow.title: window `nope` not found"},
          {"window.title", R"({"label":7})", "ewindow.title: `label` must be a string"},
          {"window.title", "[1]", "ewindow.title: the arguments must be a JSON object"},
          {"window.close", R"({"label":"nope"})", "ewindow.close: window `nope` not found"},
          {"window.current_monitor", R"({"label":"nope"})", "ewindow.current_monitor: window `nope` not found"},
          {"webview.size", R"({"label":"nope"})", "ewebview.size: window `nope` not found"},
          {"window.monitor_from_point", "{}", "ewindow.monitor_from_point: `x` must be an integer"},
          {"window.monitor_from_point", R"({"x":1.5,"y":0})", "ewindow.monitor_from_point: `x` must be an integer"},
          {"window.monitor_from_point", R"({"x":0,"y":"0"})", "ewindow.monitor_from_point: `y` must be an integer"},
          {"window.monitor_from_point", R"({"x":1000001,"y":0})", "ewindow.monitor_from_point: `x` is out of range"},
          {"window.monitor_from_point", R"({"x":0,"y":-1000001})",
           "ewindow.monitor_from_point: `y` is out of range"},
          {"window.cursor_position", "{}", "ewindow.cursor_position: there is no pointer device"},
          {"window.toggle_maximize", R"({"label":"fixed"})", "ewindow `fixed` is not resizable"},
      });
  // Only the manifest's operations reach the groups.
  EXPECT_EQ(call("window.set_title", "{}"), "eCommand window.set_title not allowed by ACL");
  // A refused call must stop before the backend, even where the command would have acted, as with
  // the close and the toggle.
  EXPECT_TRUE(requests().empty());
}

TEST_F(WindowGroup, RequestsReachTheBackendForTheTargetWindow) {
  // Each step depends on those before it: focus fails while "other" is hidden and works once it is
  // shown, and the second toggle undoes the first.
  expect_replies({
                     {"window.hide", R"({"label":"other"})", "vnull"},
                     {"window.is_visible", R"({"label":"other"})", "vfalse"},
                     // Focusing is not showing.
                     {"window.set_focus", R"({"label":"other"})", "ewindow `other` is hidden"},
                     {"window.show", R"({"label":"other"})", "vnull"},
                     {"window.set_focus", R"({"label":"other"})", "vnull"},
                     {"window.toggle_maximize", "{}", "vnull"},
                     {"window.is_maximized", "{}", "vtrue"},
                     {"window.toggle_maximize", "{}", "vnull"},
                     {"webview.toggle_devtools", R"({"label":"other"})", "vnull"},
                 });
  // The whole log is compared, replies included, so a request must come before the reply to its
  // own call. The toggles arrive as plain "maximize" and "unmaximize", and the refused focus
  // leaves only its error. Showing leaves no entry of its own; the focus that then succeeds is
  // what proves it.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"hide other", "reply main vnull", "reply main vfalse",
                                                   "reply main ewindow `other` is hidden", "reply main vnull",
                                                   "focus other", "reply main vnull", "maximize main",
                                                   "reply main vnull", "reply main vtrue", "unmaximize main",
                                                   "reply main vnull", "devtools other", "reply main vnull"}));
  // Changed after the successful toggle above, so the same command is seen both working and
  // refused.
  backend.has_devtools = false;
  EXPECT_EQ(call("webview.toggle_devtools", "{}"),
            "ewebview.toggle_devtools: the developer tools exist in debug builds only");
}

TEST_F(WindowGroup, AWindowClosedByAPageGetsTheReplyBeforeItGoes) {
  // Another window by its label, then the calling window itself: either
  // way the reply is out before the window closes.
  EXPECT_EQ(call("window.close", R"({"label":"other"})"), "vnull");
  // The calling page goes away with its window, so this has to be the last call of the test.
  EXPECT_EQ(call("window.close", "{}"), "vnull");
  // A "closed" entry ahead of its reply would mean that a page closing its own window might never
  // hear the answer.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"reply main vnull", "closed other", "reply main vnull",
                                                   "closed main"}));
  // Both closed windows have left the core's list as well, and the window nobody closed is still
  // there.
  EXPECT_EQ(core->labels(), std::vector<std::string>{"fixed"});
}

TEST_F(WindowGroup, PagesCreateWindowsOfTheirOwnPagesOrOfWebAddressesOnly) {
  // The order matters: "a" must exist before the second "a" is refused. The refusals that follow
  // mostly use "d", a label that is free, so the fault in each is the argument under test. The
  // sizes 0 and 16385 lie just outside the allowed 1 to 16384. The javascript case needs the R"j(
  // form because its text contains a bracket followed by a quote, which would end a plain raw
  // string.
  expect_replies(
      {
          {"webview.create_webview_window",
           R"({"label":"a","path":"about.html","title":"About","width":300,"height":200})", "vnull"},
          {"webview.create_webview_window", R"({"label":"b","url":"HTTPS://rmm.example/"})", "vnull"},
          {"webview.create_webview_window", R"({"label":"c"})", "vnull"},
          {"webview.create_webview_window", R"({"label":"a"})", "ea window with label `a` already exists"},
          {"webview.create_webview_window", R"({"label":"no spaces"})",
           "ewindow label `no spaces` is invalid: labels hold 1 to 128 of the characters a-z, A-Z, 0-9, -, _, / and :"},
          {"webview.create_webview_window", "{}", "ewebview.create_webview_window: `label` must be a string"},
          {"webview.create_webview_window", R"({"label":"d","url":"file:///etc/passwd"})",
           "ewebview.create_webview_window: `url` must be an http:// or https:// address"},
          {"webview.create_webview_window", R"j({"label":"d","url":"javascript:alert(1)"})j",
           "ewebview.create_webview_window: `url` must be an http:// or https:// address"},
          {"webview.create_webview_window", R"({"label":"d","url":7})",
           "ewebview.create_webview_window: `url` must be a string"},
          {"webview.create_webview_window", R"({"label":"d","url":"https://x.test","path":"a"})",
           "ewebview.create_webview_window: give either `url` or `path`, not both"},
          {"webview.create_webview_window", R"({"label":"d","width":0})",
           "ewebview.create_webview_window: `width` must be an integer from 1 to 16384"},
          {"webview.create_webview_window", R"({"label":"d","height":16385})",
           "ewebview.create_webview_window: `height` must be an integer from 1 to 16384"},
          {"webview.create_webview_window", R"({"label":"d","height":"600"})",
           "ewebview.create_webview_window: `height` must be an integer from 1 to 16384"},
          {"webview.create_webview_window", R"({"label":"d","title":false})",
           "ewebview.create_webview_window: `title` must be a string"},
      });
  // The windows made, with what the page gave and the defaults otherwise.
  const auto& a = backend.windows.at("a");
  EXPECT_EQ(a.url, "qxrd://localhost/about.html");
  EXPECT_EQ(a.spec.title, "About");
  EXPECT_EQ(a.spec.inner_size.width, 300);
  EXPECT_EQ(a.spec.inner_size.height, 200);
  // The scheme is recognised in capitals too, and the address is passed on as the page wrote it.
  EXPECT_EQ(backend.windows.at("b").url, "HTTPS://rmm.example/");
  const auto& c = backend.windows.at("c");
  // Given a label alone, the window gets the start page, its label as the title and the default
  // width.
  EXPECT_EQ(c.url, "qxrd://localhost/index.html");
  EXPECT_EQ(c.spec.title, "c");
  EXPECT_EQ(c.spec.inner_size.width, 800);
  // None of the refused calls may leave a window behind, not even one with a valid label and
  // address and a single bad field.
  EXPECT_FALSE(backend.windows.contains("d"));
}

}  // namespace
