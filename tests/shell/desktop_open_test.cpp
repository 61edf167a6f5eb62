// The shell-open plug-in over a stand-in for the desktop: which addresses
// reach the desktop, and what the page is answered.

#include "shell_backend/desktop_open.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "null_application.hpp"
#include "shell_core/open_scope.hpp"

namespace {

// Each row runs a fresh plug-in whose opener records the address and reports the row's outcome.
// Bad arguments and refused addresses must be answered without the opener being called.
TEST(ShellOpen, OnlyACheckedAddressReachesTheDesktop) {
  struct Case {
    const char* why;
    nlohmann::json args;
    std::optional<std::string> failure;  // the desktop's, when it is asked
    std::optional<std::string> opened;   // what the desktop was asked to open
    shell::Reply reply;
  };
  const std::string expected = "shell.open: expected {path: <address>} with the address as a string";
  // The address may be given as path or as url. The out-of-scope row takes its reason from
  // open_refusal itself, so a change of wording there does not break this table.
  const Case cases[] = {
      {"a web address", {{"path", "https://example.com/a"}}, std::nullopt, "https://example.com/a",
       shell::Reply::success(nullptr)},
      {"named url", {{"url", "mailto:ann@example.com"}}, std::nullopt, "mailto:ann@example.com",
       shell::Reply::success(nullptr)},
      {"no program for it", {{"path", "https://example.com/"}}, "no handler", "https://example.com/",
       shell::Reply::failure("shell.open: no program could open the address: no handler")},
      {"no address", nlohmann::json::object(), std::nullopt, std::nullopt, shell::Reply::failure(expected)},
      {"not a string", {{"path", 5}}, std::nullopt, std::nullopt, shell::Reply::failure(expected)},
      {"not an object", "https://example.com/", std::nullopt, std::nullopt, shell::Reply::failure(expected)},
      {"out of scope", {{"path", "file:///etc/passwd"}}, std::nullopt, std::nullopt,
       shell::Reply::failure("shell.open: " + *shell::open_refusal("file:///etc/passwd"))},
  };
  fakes::NullApplication app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> opened;
    shell::Plugin plugin =
        shell::make_shell_open_plugin([&](const std::string& address, shell::OpenDone done) {
          opened.push_back(address);
          // Reports back at once, so the reply is already set when handle returns. An empty
          // optional means that the address was opened.
          done(c.failure);
        });
    EXPECT_EQ(plugin.name, "shell");
    std::optional<shell::Reply> reply;
    shell::Invocation call;
    call.args = c.args;
    call.responder = shell::Responder([&](shell::Reply r) { reply = std::move(r); });
    // True says that the operation is the plug-in's, not that it worked: rows that fail return
    // true too, and their error goes through the responder.
    ASSERT_TRUE(plugin.handle(app, "open", call));
    // A row without an opened address expects an empty list, meaning the desktop was never asked.
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, c.reply.ok);
    EXPECT_EQ(reply->value, c.reply.value);
    EXPECT_EQ(reply->error, c.reply.error);
  }
}

// For other operations handle returns false, so the plug-in does not claim the call, even though
// the argument is an address that open would accept.
TEST(ShellOpen, OffersOpenAlone) {
  fakes::NullApplication app;
  bool asked = false;
  shell::Plugin plugin = shell::make_shell_open_plugin([&](const std::string&, shell::OpenDone) { asked = true; });
  for (const char* operation : {"execute", "spawn", "kill", "stdin_write"}) {
    shell::Invocation call;
    call.args = nlohmann::json{{"path", "https://example.com/"}};
    EXPECT_FALSE(plugin.handle(app, operation, call)) << operation;
  }
  // Checked once after the loop: none of the four operations may have reached the opener.
  EXPECT_FALSE(asked);
}

}  // namespace
