// The scripts the shell runs in pages: each must at least be well formed
// (a broken one fails silently inside a web process), and an event's
// message must reach the dispatch unchanged whatever its payload holds.

#include "shell_backend/page_scripts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_backend/bridge_script.hpp"
#include "shell_backend/builtin_groups.hpp"
#include "shell_backend/clipboard_scripts.hpp"
#include "shell_backend/dom_keys.hpp"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// Why a script's brackets do not match, or nothing when they do. String
// literals and comments are skipped; the scripts use no regular-expression
// or template literals.
std::optional<std::string> unbalanced(std::string_view script) {
  std::vector<char> open;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < script.size() && script[j] != c) {
        if (script[j] == '\n') return "line break in a string at " + std::to_string(i);
        j += script[j] == '\\' ? 2 : 1;
      }
      if (j >= script.size()) return "string not closed from " + std::to_string(i);
      i = j;
    } else if (script.substr(i, 2) == "//") {
      i = script.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (script.substr(i, 2) == "/*") {
      i = script.find("*/", i + 2);
      if (i == std::string_view::npos) return "comment not closed";
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ')' || c == ']' || c == '}') {
      const char expected = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open.empty() || open.back() != expected) return std::string("stray ") + c + " at " + std::to_string(i);
      open.pop_back();
    }
  }
  if (!open.empty()) return std::string("not closed: ") + open.back();
  return std::nullopt;
}

TEST(PageScripts, EveryScriptIsBalanced) {
  const shell::Plugin plugins[] = {
      {.name = "shell", .init_script = std::string(shell::SHELL_OPEN_SCRIPT)},
      {.name = "notes", .init_script = "api.notes = { add: (t) => invoke('notes|add', t) };"},
  };
  const std::string bridge = shell::bridge_script(plugins, shell::builtin_script());
  const std::string dispatch = shell::event_dispatch_script(R"({"event":"a","payload":null,"source":"main"})");
  const std::string keys = shell::dom_key_script();
  for (const std::string_view script : {shell::FRAME_LOCK_SCRIPT, shell::TOP_CLIPBOARD_SCRIPT, shell::WATCH_CACHE_SCRIPT,
                                        shell::SHELL_OPEN_SCRIPT, std::string_view(bridge),
                                        std::string_view(dispatch), std::string_view(keys),
                                        shell::CLIPBOARD_SCRIPT, shell::CLIPBOARD_FRAME_SCRIPT}) {
    EXPECT_EQ(unbalanced(script), std::nullopt) << script;
  }
  // The checker itself sees what it must.
  EXPECT_NE(unbalanced("(function () { return ')'; }"), std::nullopt);
  EXPECT_NE(unbalanced("f('a)"), std::nullopt);
  EXPECT_EQ(unbalanced("f(')', \"}\\\"\") // )\n"), std::nullopt);
}

TEST(PageScripts, AFrameIsForeignUnlessItsOriginIsTheTopDocumentsOwn) {
  struct Case {
    const char* frame;
    const char* top;
    bool foreign;
  } cases[] = {
      {"https://rmm.example.com", "https://rmm.example.com", false},
      {"https://ads.example.net", "https://rmm.example.com", true},
      // Same site, another origin: a port or a scheme of its own.
      {"https://rmm.example.com:8443", "https://rmm.example.com", true},
      {"http://rmm.example.com", "https://rmm.example.com", true},
      {"https://files.rmm.example.com", "https://rmm.example.com", true},
      // Sandboxed or otherwise opaque, or not known.
      {"null", "https://rmm.example.com", true},
      {"null", "null", true},
      {"", "", true},
      {"qxrd://localhost", "qxrd://localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frame) + " in " + c.top);
    EXPECT_EQ(shell::frame_is_foreign(c.frame, c.top), c.foreign);
  }
}

// The message as the core sends events: ASCII-only JSON.
std::string event_message(const json& payload) {
  const json message = {{"event", "status"}, {"payload", payload}, {"source", "main"}};
  return message.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

TEST(PageScripts, TheDispatchGetsTheMessageAsOneLiteralForTheBridgesGlobalObject) {
  const json payloads[] = {
      "plain",
      "quotes ' and \" and a backslash \\",
      "brackets ) ] } ( that would end the call early",
      "</script><script>alert(1)</script>",
      "line\nbreaks\r\u2028\u2029 and a NUL \0 inside"s,
      "non-ASCII: \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
      json{{"nested", {1, 2, {{"deep", ")"}}}}},
  };
  for (const json& payload : payloads) {
    const std::string message = event_message(payload);
    const std::string script = shell::event_dispatch_script(message);
    SCOPED_TRACE(script);
    EXPECT_EQ(unbalanced(script), std::nullopt);
    for (const char c : script) {
      EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && (c >= ' ' || c == '\n')) << int(c);
    }
    EXPECT_NE(script.find("window." + std::string(shell::GLOBAL_OBJECT) + ";"), std::string::npos);

    // The call's one argument is the message, which reads back as sent.
    const std::string_view call = "})(";
    const auto start = script.rfind(call);
    ASSERT_NE(start, std::string::npos);
    ASSERT_TRUE(script.ends_with(");"));
    const std::string argument = script.substr(start + call.size(), script.size() - 2 - start - call.size());
    EXPECT_EQ(json::parse(argument), json::parse(message));
    EXPECT_EQ(json::parse(argument)["payload"], payload);
  }
}

}  // namespace
