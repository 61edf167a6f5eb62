// The grant check for the shell's built-in commands, against the
// application's own manifest.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/permission_manifest.hpp"
#include "shell_backend/permissions.hpp"
#include "shell_backend/builtin_groups.hpp"

namespace {

using shell::PageOrigin;

// A pattern must cover the whole text and case counts. A star may stand for nothing, so "rd-*"
// accepts "rd-" but not "rd", while "?" needs exactly one character.
TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // Some rows force the matcher to go back. For "*aab" on "aaab" the star first takes nothing and
  // fails at the third letter, so it has to take one "a" and try again. In a class, a "]" in first
  // place and a "-" in last place are ordinary members, and both "!" and "^" negate.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "mainx", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"rd-*", "rd-", true},
      {"rd-*", "rd-42", true},
      {"rd-*", "rd-a-b-c", true},
      {"rd-*", "RD-1", false},
      {"rd-*", "rd", false},
      {"rd-*", "xrd-1", false},
      {"*", "", true},
      {"*", "anything", true},
      {"**", "x", true},
      {"*-*", "rd-1", true},
      {"*-*", "rd1", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"*aab", "aaab", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"rd-??", "rd-42", true},
      {"rd-??", "rd-4", false},
      {"rd-[0-9]", "rd-7", true},
      {"rd-[0-9]", "rd-x", false},
      {"rd-[!0-9]", "rd-x", true},
      {"rd-[!0-9]", "rd-7", false},
      {"rd-[^0-9]", "rd-7", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[]a]", "]", true},
      {"[]a]", "a", true},
      {"[a-]", "-", true},
      {"[rd-", "[rd-", true},  // an unclosed class is literal
      {"[rd-", "r", false},
      {"[A-Z]*", "Main", true},
      {"[A-Z]*", "main", false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, as the comparison itself prints only two truth values.
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches);
  }
}

TEST(GlobMatch, ManyStarsOnALongText) {
  // Backtracking done badly is exponential here.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // Without a "b" in the text the match must fail, but only after the stars have been tried. A
  // matcher that goes back to the latest star alone finishes quickly. One that retries every star
  // in every combination would hang here, since the test sets no time limit of its own.
  const std::string text(2000, 'a');
  EXPECT_FALSE(shell::glob_match(pattern, text));
}

// Runs the real manifest through the resolver, so a change to its window patterns or commands can
// alter these results.
TEST(ResolveGrants, ApplicationManifest) {
  const shell::PermissionManifest manifest = config::make_permission_manifest();
  constexpr auto L = PageOrigin::Local;
  constexpr auto R = PageOrigin::Remote;
  struct Case {
    const char* command;
    const char* window;
    PageOrigin origin;
    bool admitted;
  };
  // A request needs a listed command, a local page and a window label that fits one of the
  // patterns. The rows mostly break one condition at a time: "main2" fails on the label alone, and
  // "window.set_size" on the command alone, although its group has other granted operations.
  const Case cases[] = {
      // each of the four patterns, for a local page
      {"window.title", "main", L, true},
      {"window.title", "dashboard", L, true},
      {"window.title", "recent", L, true},
      {"window.title", "rd-", L, true},
      {"window.title", "rd-42", L, true},
      // labels are case-sensitive and matched whole
      {"window.title", "Main", L, false},
      {"window.title", "RD-1", L, false},
      {"window.title", "rd", L, false},
      {"window.title", "main2", L, false},
      {"window.title", "foo", L, false},
      {"window.title", "", L, false},
      // remote pages: no remote grants exist
      {"window.title", "main", R, false},
      {"window.close", "dashboard", R, false},
      {"shell.open", "main", R, false},
      {"window.title", "rd-42", R, false},
      // a granted and an ungranted operation of each group
      {"app.version", "main", L, true},
      {"app.set_theme", "main", L, false},
      {"event.listen", "main", L, true},
      {"event.destroy", "main", L, false},
      {"image.size", "main", L, true},
      {"image.save", "main", L, false},
      {"menu.popup", "main", L, true},
      {"menu.destroy", "main", L, false},
      {"path.join", "main", L, true},
      {"path.home_dir_raw", "main", L, false},
      {"resources.close", "main", L, true},
      {"resources.open", "main", L, false},
      {"shell.open", "main", L, true},
      {"shell.execute", "main", L, false},
      {"shell.spawn", "main", L, false},
      {"tray.set_tooltip", "main", L, true},
      {"tray.destroy", "main", L, false},
      {"webview.create_webview_window", "main", L, true},
      {"webview.set_zoom", "main", L, false},
      {"webview.close", "main", L, false},
      {"window.close", "main", L, true},
      {"window.set_focus", "rd-1", L, true},
      {"window.set_size", "main", L, false},
      {"window.minimize", "main", L, false},
      {"window.maximize", "main", L, false},
      {"window.set_title", "main", L, false},
      {"window.destroy", "main", L, false},
      // names are compared exactly
      {"Window.title", "main", L, false},
      {"window.Title", "main", L, false},
      {"window.title ", "main", L, false},
      // an application command is not in the manifest
      {"open_rd_window", "main", L, false},
      {"get_stored_server_url", "main", R, false},
  };
  for (const auto& c : cases) {
    // The quotes keep the row with an empty window label readable.
    SCOPED_TRACE(std::string(c.command) + " in '" + c.window + "' " +
                 (c.origin == L ? "local" : "remote"));
    // The window label is also passed as the web-view label, which changes nothing here because
    // the manifest has no web-view patterns. The remote address does not matter either, as no
    // grant is for remote pages.
    const auto grants = shell::resolve_grants(manifest, c.command, c.window, c.window, c.origin,
                                              c.origin == L ? "qx://localhost/index.html"
                                                            : "https://rmm.tolvarine.com/dashboard");
    // Has to hold before the grants are examined. A refusal is an empty optional and not an empty
    // list.
    ASSERT_EQ(grants.has_value(), c.admitted);
    if (grants) {
      ASSERT_EQ(grants->size(), 1u);
      // The resolver hands back the grant that admitted the call, so it must equal the manifest's
      // own entry. The lookup with at() finds its key because only a listed command can be
      // admitted.
      EXPECT_EQ(grants->front(), manifest.allowed.at(c.command).front());
    }
  }
}

// A hand-made manifest reaches the branches the application's one does not:
// denial, remote grants and web-view patterns.
TEST(ResolveGrants, DeniedRemoteAndWebviewPatterns) {
  shell::PermissionManifest manifest;
  // Needs three things at once: a remote page, an address under this pattern and the window
  // "main".
  const shell::CommandGrant remote{.origin = PageOrigin::Remote,
                                   .remote_url_pattern = "https://rmm.example.com/*",
                                   .window_patterns = {"main"},
                                   .webview_patterns = {}};
  // Has no window pattern, so it can admit a call only through the web-view label.
  const shell::CommandGrant by_webview{.origin = PageOrigin::Local,
                                       .remote_url_pattern = {},
                                       .window_patterns = {},
                                       .webview_patterns = {"panel-*"}};
  // Two grants on one command show that the resolver returns just those that apply and not the
  // whole list.
  manifest.allowed["window.title"] = {remote, by_webview};
  manifest.allowed["window.close"] = {by_webview};
  // The same grant stands on both sides, so whatever matches the allowance also matches the
  // denial, and only precedence decides the result.
  manifest.denied["window.close"] = {by_webview};

  struct Case {
    const char* name;
    const char* command;
    const char* window;
    const char* webview;
    PageOrigin origin;
    const char* page_url;
    std::optional<std::vector<shell::CommandGrant>> expected;
  };
  // In the third row the window and the address both fit the remote grant, so the local origin is
  // what rules it out, while the web-view label "x" keeps the other grant from applying. In the
  // fourth, "other" fits no window pattern and "panel-1" admits the call alone.
  const Case cases[] = {
      {"remote grant, matching URL", "window.title", "main", "main", PageOrigin::Remote,
       "https://rmm.example.com/dashboard", std::vector{remote}},
      {"remote grant, other URL", "window.title", "main", "main", PageOrigin::Remote,
       "https://evil.example.net/", std::nullopt},
      {"remote grant never admits a local page", "window.title", "main", "x", PageOrigin::Local,
       "https://rmm.example.com/dashboard", std::nullopt},
      {"web-view label alone admits", "window.title", "other", "panel-1", PageOrigin::Local,
       "qx://localhost/", std::vector{by_webview}},
      {"denied wins over allowed", "window.close", "other", "panel-1", PageOrigin::Local,
       "qx://localhost/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::resolve_grants(manifest, c.command, c.window, c.webview, c.origin, c.page_url),
              c.expected);
  }
}

// The answer depends on the group before the dot and not on the operation, so "window.no_such_op"
// counts as built in even though no such operation is granted.
TEST(IsBuiltinCommand, GroupsAndApplicationCommands) {
  struct Case {
    const char* name;
    bool builtin;
  };
  // The group has to match exactly: "windows", "Window" and an empty group before the dot are all
  // rejected. Names without a dot, such as "open_rd_window", are application commands.
  const Case cases[] = {
      {"app.version", true},        {"event.emit", true},      {"image.new", true},
      {"menu.popup", true},         {"path.join", true},       {"resources.close", true},
      {"tray.new", true},           {"webview.size", true},    {"window.close", true},
      {"shell.open", true},         {"window.set_size", true}, {"window.no_such_op", true},
      {"open_rd_window", false},    {"get_stored_server_url", false},
      {"unknown", false},           {"", false},               {"windows.close", false},
      {"Window.close", false},      {"plugin.other", false},   {".close", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::is_builtin_command(c.name), c.builtin);
  }
}

}  // namespace

namespace {

// The manifest grants operations of groups the shell offers pages; each of
// those operations must be one the group table lists (and so has a page-side
// helper and reaches the backend), and the table offers nothing the manifest
// does not grant.
TEST(BuiltinGroups, TheManifestAndTheGroupTableAgree) {
  // Filled by the first loop and read by the second, so the order of the two loops matters.
  std::set<std::string> offered_groups;
  for (const shell::BuiltinGroup& group : shell::builtin_groups()) {
    offered_groups.emplace(group.name);
    for (const std::string_view op : group.operations) {
      SCOPED_TRACE(std::string(group.name) + "." + std::string(op));
      // First direction: every operation in the group table must be granted. Both calls to
      // granted_commands() must refer to the same underlying range, since iterators from different
      // containers cannot be compared.
      EXPECT_TRUE(std::ranges::find(config::granted_commands(), std::string(group.name) + "." + std::string(op)) !=
                  config::granted_commands().end());
    }
  }
  // Second direction: every granted command whose group is in the table must be an operation the
  // table lists.
  for (const std::string_view command : config::granted_commands()) {
    const auto dot = command.find('.');
    const std::string group(command.substr(0, dot));
    // A granted command whose group has no entry in the table is passed over, so this test does
    // not report it.
    if (!offered_groups.contains(group)) continue;
    SCOPED_TRACE(std::string(command));
    // Takes the operation without its group, so "window.title" is asked as "window" and "title".
    EXPECT_TRUE(shell::offers(group, command.substr(dot + 1)));
  }
}

}  // namespace
