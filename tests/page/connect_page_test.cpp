// The connect page in WebKitGTK, the engine it ships in: what a user sees and
// what it asks the shell for, with a stub in place of the shell's bridge.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_view.hpp"

namespace {

using nlohmann::json;
using page_test::Bridge;
using page_test::PageView;
using page_test::working_store;

// The tests load the page through PageView, act on it with typed text, clicks or key presses, and
// then compare what came out: the message line, the navigations asked for, the calls the stub
// bridge recorded and the errors the page raised. A Bridge value fixes beforehand how each shell
// command answers. It has to be complete before the PageView is built, because the page reads the
// stored URL while it loads. Navigations are refused as well as recorded, so the page can still be
// questioned after it has tried to leave. The main function brings up GTK before the first test
// runs.
constexpr std::string_view REQUIRED = "Server URL required.";
// Compared whole with the page's message line, so new wording in the page must be matched here.
// The test for unusable stored texts spells this sentence out again.
constexpr std::string_view NEEDS_SCHEME = "Must start with http:// or https://";
constexpr std::string_view CLEARED = "Stored URL cleared.";

// Builds the record of a call made without arguments. The stub adds "args" only when the page
// passed a second argument, so comparing with this form also checks that none was passed.
json call(std::string_view name) { return {{"name", name}}; }
// The record of a call with arguments: call("set_stored_server_url", {{"url", "x"}}) gives
// {"name": "set_stored_server_url", "args": {"url": "x"}}.
json call(std::string_view name, json args) { return {{"name", name}, {"args", std::move(args)}}; }

// Takes the bridge by value, changes one entry in that copy and returns it. An existing reply for
// the command is replaced and the other commands keep theirs, so a case can break one command of
// an otherwise working store.
Bridge with_reply(Bridge bridge, std::string_view command, json reply) {
  bridge.replies[std::string(command)] = std::move(reply);
  return bridge;
}

// The list also holds unhandled promise rejections. In the cases where a command rejects or
// throws, an empty list therefore shows that the page caught the failure itself.
void expect_no_page_errors(PageView& page) { EXPECT_EQ(page.page_errors(), json::array()); }

TEST(EmbeddedPage, ExpandsToTheSourceFile) {
  std::ifstream source(QX_PAGE_SOURCE, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(source) << QX_PAGE_SOURCE;
  // The stream was opened at its end, so tellg gives the file's size. The check above must come
  // first: on a stream that failed to open tellg gives -1, which would turn into an enormous
  // length here.
  std::string expected(static_cast<std::size_t>(source.tellg()), '\0');
  source.seekg(0);
  source.read(expected.data(), static_cast<std::streamsize>(expected.size()));
  // A read that ends short sets the stream's fail state, so this stops the test before a partly
  // filled buffer is used as the expected text.
  ASSERT_TRUE(source) << QX_PAGE_SOURCE;
  const auto expanded = page_test::expanded_page();
  ASSERT_TRUE(expanded.has_value()) << expanded.error();
  EXPECT_EQ(*expanded, expected);
}

TEST(ConnectPage, SkeletonAndTexts) {
  struct Case {
    const char* script;
    // Braced lists become JSON arrays here. nlohmann/json makes an object only when each element
    // is itself a pair starting with a string, so the button rows with four entries stay arrays,
    // and a lone string in braces is an array of one.
    json expected;
  } const cases[] = {
      {"document.doctype.name", "html"},
      {"document.documentElement.lang", "en"},
      {"document.characterSet", "UTF-8"},
      {"document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content",
       "default-src 'self' 'unsafe-inline' data:; img-src 'self' data: https:; "
       "connect-src 'self' https: http: ws: wss:; frame-src https: http:;"},
      {"document.title", "Tolvarine Remote Desktop"},
      {"[...document.body.children].map((e) => e.tagName + '.' + e.className)",
       {"HEADER.", "MAIN.", "DIV.footer", "SCRIPT."}},
      {"[...document.querySelector('header').children].map((e) => e.tagName + ':' + e.textContent)",
       {"H1:Tolvarine Remote Desktop"}},
      {"[...document.querySelector('main').children].map((e) => e.tagName + '.' + e.className)", {"DIV.panel"}},
      {"[...document.querySelector('.panel').children].map((e) => e.tagName + '#' + e.id + '.' + e.className)",
       {"H2#.", "P#.lead", "LABEL#.", "INPUT#server.", "DIV#connect-err.err", "DIV#.row"}},
      {"document.querySelector('h2').textContent", "Connect"},
      {"document.querySelector('p.lead').textContent",
       "Enter your RMM server URL. The native window loads the web app directly \u2014 sign in with your "
       "normal credentials, MFA, or SSO."},
      {"[document.querySelector('label').textContent, document.querySelector('label').htmlFor]",
       {"Server URL", "server"}},
      {"['type', 'autocomplete', 'placeholder'].map((a) => document.getElementById('server').getAttribute(a))",
       {"url", "url", "https://rmm.tolvarine.com"}},
      {"[document.getElementById('server').value, document.getElementById('connect-err').textContent]", {"", ""}},
      {"[...document.querySelector('.row').children].map((b) => [b.id, b.className, b.getAttribute('type'), "
       "b.textContent])",
       {{"connect-btn", "", nullptr, "Connect"}, {"forget-btn", "secondary", "button", "Forget"}}},
      {"[...document.querySelectorAll('.footer > span')].map((s) => s.textContent)",
       {"QX RD v0.1.1 (preview)", "Native chrome \u2014 auth handled by web app"}},
      {"document.forms.length", 0},
  };
  // Without a bridge there is no stored URL to fill in or follow, so the scripts see the form in
  // its initial state. They only read from the page, which lets all cases share one view.
  PageView page(std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto value = page.eval(c.script);
    // Ends the whole test if a script throws, because the value is dereferenced next; the error
    // printed is the exception's message.
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
  expect_no_page_errors(page);
}

TEST(ConnectPage, ConnectRefusesWhatIsNotAServerUrl) {
  struct Case {
    const char* typed;
    std::string_view message;
  } const cases[] = {
      {"", REQUIRED},
      {"   ", REQUIRED},
      // No-break and ideographic spaces: only the page's own trim removes them.
      {"\u00a0\u3000", REQUIRED},
      {"rmm.example.com", NEEDS_SCHEME},
      {"ftp://rmm.example.com", NEEDS_SCHEME},
      {"https:/rmm.example.com", NEEDS_SCHEME},
      {"https//rmm.example.com", NEEDS_SCHEME},
      {"httpsx://rmm.example.com", NEEDS_SCHEME},
      {"javascript:alert(1)//https://", NEEDS_SCHEME},
      {"\u00a0ws://rmm.example.com", NEEDS_SCHEME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new view for each case, since recorded calls and navigations pile up over the life of a
    // page and would otherwise carry over from the case before.
    PageView page(working_store());
    page.set_input(c.typed);
    page.click("connect-btn");
    EXPECT_EQ(page.message(), c.message);
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});
    // The single call is the read made at load. A refused text must not reach
    // set_stored_server_url, or it would come back at the next start.
    EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url")})) << "nothing may be stored";
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, ConnectSavesTheTrimmedUrlAndLeavesForTheDashboard) {
  struct Case {
    const char* typed;
    const char* stored;    // what the page saves: trimmed, otherwise as typed
    const char* target;    // what the page assigns to its location
    const char* reported;  // where WebKit says the window is going
  } const cases[] = {
      {"https://rmm.example.com", "https://rmm.example.com", "https://rmm.example.com/dashboard",
       "https://rmm.example.com/dashboard"},
      {"  https://rmm.example.com/app/  ", "https://rmm.example.com/app/", "https://rmm.example.com/app/dashboard",
       "https://rmm.example.com/app/dashboard"},
      {"\u00a0https://rmm.example.com/app/\u3000", "https://rmm.example.com/app/",
       "https://rmm.example.com/app/dashboard", "https://rmm.example.com/app/dashboard"},
      {"https://rmm.example.com///", "https://rmm.example.com///", "https://rmm.example.com/dashboard",
       "https://rmm.example.com/dashboard"},
      {"HTTP://RMM.example.com", "HTTP://RMM.example.com", "HTTP://RMM.example.com/dashboard",
       "http://rmm.example.com/dashboard"},
      {"hTtPs://rmm.example.com:8443/", "hTtPs://rmm.example.com:8443/", "hTtPs://rmm.example.com:8443/dashboard",
       "https://rmm.example.com:8443/dashboard"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/dashboard",
       "http://127.0.0.1:8080/dashboard"},
      // Nothing past the scheme is checked: the suffix is appended as text.
      {"https://rmm.example.com/?tenant=7", "https://rmm.example.com/?tenant=7",
       "https://rmm.example.com/?tenant=7/dashboard", "https://rmm.example.com/?tenant=7/dashboard"},
      // All slashes go, leaving "https:"; the URL parser then takes
      // "dashboard" for the host.
      {"https://", "https://", "https:/dashboard", "https://dashboard/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PageView page(working_store());
    page.set_input(c.typed);
    page.click("connect-btn");
    EXPECT_EQ(page.navigations(), std::vector<std::string>{c.reported});
    EXPECT_EQ(page.eval("new URL(" + json(c.target).dump() + ", document.baseURI).href"), json(c.reported))
        << "the reported URL is the one the target text names";
    EXPECT_EQ(page.message(), "");
    // Arrays compare in order, so this fixes the sequence as well as the content: the read at
    // load, then one save carrying the trimmed text.
    EXPECT_EQ(page.bridge_calls(),
              json::array({call("get_stored_server_url"), call("set_stored_server_url", {{"url", c.stored}})}));
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, EnterInTheInputActsAsConnect) {
  struct Case {
    const char* name;
    const char* value;
    guint keyval;
    std::string_view message;
    std::optional<std::string> navigation;
    // The input's text after the key. Enter must leave it as it was, trailing slash included,
    // while a letter key adds to its end.
    const char* value_after;
  } const cases[] = {
      {"Enter on empty input", "", GDK_KEY_Return, REQUIRED, std::nullopt, ""},
      {"Enter without scheme", "rmm.example.com", GDK_KEY_Return, NEEDS_SCHEME, std::nullopt, "rmm.example.com"},
      {"Enter on a server URL", "https://rmm.example.com/", GDK_KEY_Return, "", "https://rmm.example.com/dashboard",
       "https://rmm.example.com/"},
      {"keypad Enter", "https://rmm.example.com", GDK_KEY_KP_Enter, "", "https://rmm.example.com/dashboard",
       "https://rmm.example.com"},
      // The typed letter landing in the input shows that keys do arrive.
      {"another key", "https://rmm.example.com", GDK_KEY_x, "", std::nullopt, "https://rmm.example.comx"},
      {"Escape", "", GDK_KEY_Escape, "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageView page(working_store());
    // Key events go to whichever element has the focus, so if the input lacked it the key would
    // land elsewhere and the checks below would mean nothing.
    ASSERT_EQ(page.focused_id(), "server");
    page.set_input(c.value);
    page.press_key(c.keyval);
    EXPECT_EQ(page.message(), c.message);
    EXPECT_EQ(page.input_value(), c.value_after);
    const auto navigations = page.navigations();
    if (c.navigation) {
      EXPECT_EQ(navigations, std::vector<std::string>{*c.navigation});
      // The count is enough here, as the arguments of the save are compared in full by the test
      // that presses the button.
      EXPECT_EQ(page.bridge_calls().size(), 2u) << "read, then save";
    } else {
      EXPECT_EQ(navigations, std::vector<std::string>{});
      EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url")}));
    }
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, StoredUrlJumpsToTheDashboardOnLoad) {
  struct Case {
    const char* stored;
    const char* reported;
  } const cases[] = {
      {"https://rmm.example.com/", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com///", "https://rmm.example.com/dashboard"},
      {"https://rmm.example.com/app", "https://rmm.example.com/app/dashboard"},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/dashboard"},  // as the engine normalises it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // No click follows: the constructor returns after the page's start-up work, so the jump has
    // already been asked for by the time the checks begin.
    PageView page(working_store(c.stored));
    EXPECT_EQ(page.navigations(), std::vector<std::string>{c.reported});
    // The input shows the stored text unchanged, although the navigation uses the version without
    // trailing slashes.
    EXPECT_EQ(page.input_value(), c.stored);
    EXPECT_EQ(page.message(), "");
    EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url")}))
        << "read without arguments, nothing saved";
    expect_no_page_errors(page);
  }
}

// A stored text is followed only if it would pass as typed: anything else
// (written by another program, or by a page that meant harm) stays in the
// form with the reason, and nothing runs.
TEST(ConnectPage, AStoredTextThatIsNoServerUrlStaysInTheForm) {
  for (const char* stored : {"javascript:document.title='ran'//", "ftp://files.example.com/", "not a url",
                             "qxrd://localhost/index.html", "data:text/html,<script>document.title='ran'</script>"}) {
    SCOPED_TRACE(stored);
    PageView page(working_store(stored));
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});
    EXPECT_EQ(page.input_value(), stored);
    EXPECT_EQ(page.message(), "Must start with http:// or https://");
    EXPECT_EQ(page.focused_id(), "server");
    // The page only reads here: an unusable text is neither cleared from the store nor written
    // back.
    EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url")}));
    expect_no_page_errors(page);
  }
}

// "Change server" on a failure page: the stored server is shown for editing,
// focused, and the page stays.
TEST(ConnectPage, ChangeShowsTheStoredUrlWithoutJumping) {
  struct Case {
    // Held as JSON rather than as a C string so that null can stand for an empty store.
    json stored;
    const char* shown;
  } const cases[] = {
      {"https://rmm.example.com/", "https://rmm.example.com/"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    // The query is what holds the page back; the same stored URL without it leads straight to the
    // dashboard. PAGE_URI is a string_view, which has to become a string before text can be
    // appended with +.
    PageView page(working_store(c.stored), std::string(page_test::PAGE_URI) + "?change");
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});
    EXPECT_EQ(page.input_value(), c.shown);
    EXPECT_EQ(page.focused_id(), "server");
    // Shows that the body is laid out and visible; a hidden body would compute to "none".
    EXPECT_EQ(page.text("getComputedStyle(document.body).display"), "flex");
    EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url")}));
    expect_no_page_errors(page);
  }

  // The input has the focus at once; what the user types before the stored
  // URL arrives is kept.
  PageView page(with_reply(working_store(), "get_stored_server_url", {{"hold", true}}),
                std::string(page_test::PAGE_URI) + "?change");
  EXPECT_EQ(page.focused_id(), "server");
  page.set_input("https://typed.example");
  // Answers the read that has been pending since load. This must come after set_input, because the
  // case is about a reply that arrives when the input already holds text.
  page.release_held({{"resolve", "https://rmm.example.com/"}});
  // The promise continuation runs in the page after the release, so reading the input without
  // settling could miss a late overwrite.
  page.settle();
  EXPECT_EQ(page.input_value(), "https://typed.example");
  EXPECT_EQ(page.navigations(), std::vector<std::string>{});
  expect_no_page_errors(page);
}

TEST(ConnectPage, NothingStoredLeavesTheFormFocused) {
  struct Case {
    const char* name;
    std::optional<Bridge> bridge;
    // The stub records a call even when it has no reply for the command, so "command missing"
    // still expects the read. Without a bridge, or without its core member, the page has nothing
    // to call and the list stays empty.
    json calls;
  } const cases[] = {
      {"nothing stored", working_store(nullptr), json::array({call("get_stored_server_url")})},
      {"empty text stored", working_store(""), json::array({call("get_stored_server_url")})},
      {"read rejects", with_reply(working_store(), "get_stored_server_url", {{"reject", "keyring locked"}}),
       json::array({call("get_stored_server_url")})},
      {"read throws", with_reply(working_store(), "get_stored_server_url", {{"throw", "bridge gone"}}),
       json::array({call("get_stored_server_url")})},
      {"command missing", Bridge{}, json::array({call("get_stored_server_url")})},
      {"no bridge", std::nullopt, json::array()},
      {"global object without core", Bridge{.replies = working_store("https://rmm.example.com").replies,
                                            .has_core = false},
       json::array()},
  };
  // However the read fails, the page must look like a first run: focused, empty and with no
  // message. The last case has a URL among its replies, so an empty input there shows that the
  // page could not reach it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageView page(c.bridge);
    EXPECT_EQ(page.focused_id(), "server");
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});
    EXPECT_EQ(page.input_value(), "");
    EXPECT_EQ(page.message(), "");
    EXPECT_EQ(page.bridge_calls(), c.calls);
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, ForgetEmptiesTheInputAndSaysSoWhateverTheStoreDoes) {
  struct Case {
    const char* name;
    std::optional<Bridge> bridge;
    json calls;
  } const cases[] = {
      {"clear succeeds", working_store(),
       json::array({call("get_stored_server_url"), call("clear_stored_server_url")})},
      {"clear rejects", with_reply(working_store(), "clear_stored_server_url", {{"reject", "no entry"}}),
       json::array({call("get_stored_server_url"), call("clear_stored_server_url")})},
      {"clear throws", with_reply(working_store(), "clear_stored_server_url", {{"throw", "bridge gone"}}),
       json::array({call("get_stored_server_url"), call("clear_stored_server_url")})},
      {"no bridge", std::nullopt, json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageView page(c.bridge);
    page.set_input("ftp://rmm.example.com");
    page.click("connect-btn");
    // Sets up an error first, so that the later message is known to have replaced something. The
    // ftp text is refused before any save, which is why no save appears among the expected calls.
    ASSERT_EQ(page.message(), NEEDS_SCHEME);
    // A URL that would pass the check is put in before Forget, so the empty navigation list below
    // shows that the button does not connect.
    page.set_input("https://rmm.example.com/");
    page.click("forget-btn");
    // Lets the answer to the clear command, including a rejection, be dealt with before the input
    // and the message are read.
    page.settle();
    EXPECT_EQ(page.input_value(), "");
    EXPECT_EQ(page.message(), CLEARED);
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});
    EXPECT_EQ(page.bridge_calls(), c.calls);
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, FailedSaveStillLeavesForTheDashboard) {
  struct Case {
    const char* name;
    Bridge bridge;
  } const cases[] = {
      {"save rejects", with_reply(working_store(), "set_stored_server_url", {{"reject", "Secret Service unavailable"}})},
      {"save throws", with_reply(working_store(), "set_stored_server_url", {{"throw", "bridge gone"}})},
      {"command missing", Bridge{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the empty Bridge the read at load is rejected too, so that case covers a shell that
    // knows neither command.
    PageView page(c.bridge);
    page.set_input("https://rmm.example.com/");
    page.click("connect-btn");
    EXPECT_EQ(page.navigations(), std::vector<std::string>{"https://rmm.example.com/dashboard"});
    // The failed save is not reported to the user: the message line stays empty and the page
    // leaves all the same.
    EXPECT_EQ(page.message(), "");
    EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url"),
                                                call("set_stored_server_url", {{"url", "https://rmm.example.com/"}})}));
    expect_no_page_errors(page);
  }
}

TEST(ConnectPage, ConnectLeavesOnlyOnceTheSaveHasAnswered) {
  // The hold reply leaves the save's promise pending until release_held, which opens a gap in
  // which the order of saving and leaving can be observed.
  PageView page(with_reply(working_store(), "set_stored_server_url", {{"hold", true}}));
  page.set_input("https://rmm.example.com");
  page.click("connect-btn");
  // Nothing guards against a second press while the first save is pending.
  page.click("connect-btn");
  // navigations() settles and sends a barrier navigation first, so an empty list means that none
  // was asked for, not that one is still on its way.
  EXPECT_EQ(page.navigations(), std::vector<std::string>{}) << "left before the save answered";
  const json save = call("set_stored_server_url", {{"url", "https://rmm.example.com"}});
  EXPECT_EQ(page.bridge_calls(), json::array({call("get_stored_server_url"), save, save}));

  // Answers with a rejection to show that the page waits for an answer of either kind, not for
  // success.
  page.release_held({{"reject", "Secret Service unavailable"}});
  // Both presses navigate; the engine may fold two assignments made in one
  // turn into one request, so only where the window goes is checked.
  const auto navigations = page.navigations();
  // Without this the loop below would pass on an empty list and check nothing.
  ASSERT_FALSE(navigations.empty());
  for (const auto& uri : navigations) EXPECT_EQ(uri, "https://rmm.example.com/dashboard");
  expect_no_page_errors(page);
}

TEST(ConnectPage, EachPressClearsTheEarlierMessage) {
  struct Step {
    const char* typed;
    const char* button;
    std::string_view message;
  } const steps[] = {
      {"", "connect-btn", REQUIRED},
      {"ftp://rmm.example.com", "connect-btn", NEEDS_SCHEME},
      {"", "connect-btn", REQUIRED},
      {"https://rmm.example.com", "forget-btn", CLEARED},
      {"rmm.example.com", "connect-btn", NEEDS_SCHEME},
      {"https://rmm.example.com", "forget-btn", CLEARED},
      // The save is held, so this shows the line was emptied before the save,
      // not by leaving the page.
      {"https://rmm.example.com", "connect-btn", ""},
  };
  // One page serves all steps on purpose, since the subject is what a press does to the message
  // left by the step before. REQUIRED, for instance, has to give way to NEEDS_SCHEME and then
  // return.
  PageView page(with_reply(working_store(), "set_stored_server_url", {{"hold", true}}));
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.button) + " with '" + step.typed + "'");
    page.set_input(step.typed);
    page.click(step.button);
    page.settle();
    EXPECT_EQ(page.message(), step.message);
  }
  // The save from the last step is never released, so even the valid URL must not have led
  // anywhere.
  EXPECT_EQ(page.navigations(), std::vector<std::string>{});
  expect_no_page_errors(page);
}

TEST(ConnectPage, WithoutTheShellStillValidatesAndNavigates) {
  struct Case {
    const char* name;
    std::optional<Bridge> bridge;
  } const cases[] = {
      {"no global object", std::nullopt},
      {"global object without core", Bridge{.replies = working_store().replies, .has_core = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageView page(c.bridge);
    page.set_input("   ");
    page.click("connect-btn");
    EXPECT_EQ(page.message(), REQUIRED);
    page.set_input("rmm.example.com");
    page.click("connect-btn");
    EXPECT_EQ(page.message(), NEEDS_SCHEME);
    // Checked before the valid URL is typed, so the single entry expected further down can only
    // come from the last press.
    EXPECT_EQ(page.navigations(), std::vector<std::string>{});

    page.set_input("  https://rmm.example.com/app/  ");
    page.click("connect-btn");
    // Trimming and the removal of the trailing slash work without the shell as well; all that is
    // lost is the save.
    EXPECT_EQ(page.navigations(), std::vector<std::string>{"https://rmm.example.com/app/dashboard"});
    EXPECT_EQ(page.message(), "");
    EXPECT_EQ(page.bridge_calls(), json::array()) << "nothing may be stored";
    expect_no_page_errors(page);
  }
}

// The message line is spoken as it changes, and an error marks the field
// invalid and describes it; the information after Forget is neither.
TEST(ConnectPage, MessagesReachAssistiveTechnology) {
  PageView page(working_store());
  // The same script runs before, during and after the error, so the three results compare place by
  // place: invalid mark, description, role, info class. An attribute that is absent reads as null.
  const char* state = R"js([document.getElementById('server').getAttribute('aria-invalid'),
      document.getElementById('server').getAttribute('aria-describedby'),
      document.getElementById('connect-err').getAttribute('role'),
      document.getElementById('connect-err').classList.contains('info')])js";
  const auto before = page.eval(state);
  ASSERT_TRUE(before.has_value()) << before.error();
  // The role and the description link are there before any message appears; between the states
  // only the invalid mark and the info class change.
  EXPECT_EQ(*before, json({nullptr, "connect-err", "alert", false}));

  page.click("connect-btn");
  ASSERT_EQ(page.message(), REQUIRED);
  const auto invalid = page.eval(state);
  ASSERT_TRUE(invalid.has_value()) << invalid.error();
  EXPECT_EQ(*invalid, json({"true", "connect-err", "alert", false}));

  page.click("forget-btn");
  page.settle();
  ASSERT_EQ(page.message(), CLEARED);
  const auto cleared = page.eval(state);
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  // Forget has to undo the error as well as add its own text: the invalid mark goes and the info
  // class comes.
  EXPECT_EQ(*cleared, json({nullptr, "connect-err", "alert", true}));
  expect_no_page_errors(page);
}

// Renders the form as a first run shows it, in the desktop's light and dark
// preference, keeps each picture as a test artefact, and checks the palette
// where nothing but a background shows.
TEST(ConnectPage, RendersInTheDesktopsPalette) {
  struct Palette {
    const char* name;
    bool dark;
    // Colours as 0xRRGGBB, the form in which snapshot returns its pixels.
    std::uint32_t page, panel, input, focus, connect;
  } const palettes[] = {
      {"light", false, 0xf6f8fa, 0xffffff, 0xffffff, 0x0969da, 0x1f6feb},
      {"dark", true, 0x0d1117, 0x161b22, 0x0d1117, 0x58a6ff, 0x2563eb},
  };
  for (const Palette& palette : palettes) {
    SCOPED_TRACE(palette.name);
    // What WebKit derives prefers-color-scheme from.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", palette.dark ? TRUE : FALSE,
                 nullptr);
    PageView page(std::nullopt);
    // The border probe expects the focus colour, so a picture taken without focus would fail there
    // for the wrong reason.
    ASSERT_EQ(page.focused_id(), "server");
    // Points inside each box but clear of text, borders and rounded corners.
    const auto rects = page.eval(R"js(
        ["main", ".panel", "#server", "#connect-btn", "#forget-btn"].map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        }))js");
    ASSERT_TRUE(rects.has_value()) << rects.error();
    // Gives a point dx pixels from the left edge of box i, at half its height. The index follows
    // the selector list above, so at(2, 0) falls on the input's left border, at(2, 5) inside it,
    // and at(0, -20) to the left of main.
    const auto at = [&](std::size_t i, int dx) {
      const json& r = (*rects)[i];
      return PageView::Point{r[0].get<int>() + dx, r[1].get<int>() + r[3].get<int>() / 2};
    };
    struct Probe {
      const char* what;
      PageView::Point point;
      std::uint32_t colour;
    } const probes[] = {
        {"page background left of the panel", at(0, -20), palette.page},
        {"panel background", at(1, 10), palette.panel},
        {"input background", at(2, 5), palette.input},
        {"input border, focused", at(2, 0), palette.focus},
        {"Connect button", at(3, 8), palette.connect},
        {"Forget button, transparent over the panel", at(4, 8), palette.panel},
    };
    std::vector<PageView::Point> points;
    // Copied in the order of the probes, because the pixels come back by position and are matched
    // by index below.
    for (const Probe& p : probes) points.push_back(p.point);

    std::string path = QX_PAGE_SHOT_PATH;
    // Puts the palette's name before the extension, so "page.png" would become "page-light.png"
    // and the two pictures do not overwrite each other. The path must contain a dot: without one,
    // insert would throw.
    path.insert(path.rfind('.'), std::string("-") + palette.name);
    const auto pixels = page.snapshot(path, points);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    std::cout << "connect page screenshot: " << path << '\n';
    // Adds the path to GoogleTest's report as well, under a name of its own for each palette.
    RecordProperty(std::string("screenshot-") + palette.name, path);
    for (std::size_t i = 0; i < std::size(probes); ++i) {
      SCOPED_TRACE(probes[i].what);
      // Six hex digits and the terminating null fit in eight bytes. Comparing text makes a
      // mismatch print as a colour instead of a decimal number.
      char got[8];
      char want[8];
      std::snprintf(got, sizeof got, "%06x", (*pixels)[i]);
      std::snprintf(want, sizeof want, "%06x", probes[i].colour);
      EXPECT_STREQ(got, want);
    }
    expect_no_page_errors(page);
  }
  // The GTK settings object is shared by the whole process and the last palette was the dark one,
  // so later views would otherwise render dark.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest takes its own options out of argv first, which leaves the rest for GTK.
  testing::InitGoogleTest(&argc, argv);
  // Windows open for real: refuse to put them on the user's own display.
  if (std::getenv("QX_TEST_PRIVATE_DESKTOP") == nullptr) {
    std::fputs("connect page tests open windows; run them through ctest (or tests/support/desktop.py\n"
               "--no-keyring -- <this program>), which gives them a private display, D-Bus session and home\n",
               stderr);
    // Keeps a refused start apart from failed tests, for which RUN_ALL_TESTS returns 1. The
    // variable only has to exist; its value is not looked at.
    return 2;
  }
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // program, so the reason can be printed. It must succeed before the tests run, as PageView
  // builds GTK widgets.
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("connect page tests: cannot open the private display\n", stderr);
    return 2;
  }
  return RUN_ALL_TESTS();
}
