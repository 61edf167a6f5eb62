// The platform-free parts of the window shell: asset lookup and expansion,
// the bridge's wire format and invoke-key check, routing and its rejection
// texts, the one-shot responder, window labels and the fatal-error form.

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "null_application.hpp"
#include "shell/application.hpp"
#include "shell_backend/assets.hpp"
#include "shell_backend/bridge_limits.hpp"
#include "shell_backend/bridge_protocol.hpp"
#include "shell/panic.hpp"

namespace {

using nlohmann::json;

// Packs text the way the asset tests need it, in one call and into a buffer sized for the worst
// case. A failed compression is reported as a test failure, but the function still returns.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the room available and comes back as the number of bytes written.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  // Cuts off the unused end of the worst-case buffer. Left in place, its zero bytes would follow
  // the finished stream and count as part of the asset.
  out.resize(size);
  return out;
}

// ---- assets ----------------------------------------------------------------

TEST(AssetLookup, EveryPathEndsAtATableEntry) {
  // The lookup goes by key alone, so every entry can share the same bytes, and they need not be
  // valid Brotli data.
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  const shell::AssetTable table{{"/index.html", {bytes}}, {"/about.html", {bytes}}, {"/docs/index.html", {bytes}},
                                {"/a b.css", {bytes}}};
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about.html", "/about.html"},
      {"/about", "/about.html"},              // ".html" appended
      {"/about/", "/about.html"},             // one trailing "/" dropped
      {"/docs", "/docs/index.html"},          // "/index.html" appended
      {"/docs/", "/docs/index.html"},
      {"/a%20b.css", "/a b.css"},             // percent-decoded
      {"/%61bout", "/about.html"},
      {"/about.html?x=1#frag", "/about.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto hit = shell::lookup_asset(table, c.request);
    // An assertion rather than an expectation, since the next line reads through the result and
    // must not do so when it is empty. It ends the whole test at the first row that misses.
    ASSERT_TRUE(hit.has_value());
    // The key shows which entry answered; the shared bytes could not tell them apart. "/about/",
    // for example, loses its slash, gains ".html" and must report "/about.html".
    EXPECT_EQ(hit->key, c.key);
  }
}

// Made-up names are not found: no page answers under a name that is not
// its own, and ".." or encoded separators can only ever reach the table.
TEST(AssetLookup, UnknownPathsAreNotFound) {
  const std::vector<std::uint8_t> bytes{1};
  const shell::AssetTable table{{"/index.html", {bytes}}, {"/other.html", {bytes}}};
  // Decoding turns "/..%2f..%2fetc%2fpasswd" into "/../../etc/passwd", which is just another key
  // the table does not hold. "/%00" decodes to a NUL and "/%zz" holds no hex digits; both must
  // miss as well, without falling back to the index page.
  for (const char* request : {"/missing", "/dashboard", "/no/such/file.js", "/../../etc/passwd",
                              "/..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc/passwd", "/%00", "/%zz",
                              "/not%20a%20url/dashboard", "/javascript:alert(1)//dashboard"}) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(shell::lookup_asset(table, request).has_value());
  }
  // The counterpart to the misses above: the same table does answer "/other" with "/other.html",
  // so they are not the result of a lookup that finds nothing at all.
  EXPECT_TRUE(shell::lookup_asset(table, "/other").has_value());
}

TEST(BrotliExpand, RoundTripAndDamage) {
  // Ten thousand equal characters pack into very few bytes, so the expanded page is many times
  // larger than its input. An output buffer sized after the packed data would not hold it.
  const std::string page = "<!doctype html><title>Connect</title>" + std::string(10000, 'x');
  const auto packed = compress(page);
  auto expanded = shell::brotli_expand(packed);
  ASSERT_TRUE(expanded.has_value()) << expanded.error();
  EXPECT_EQ(std::string(expanded->begin(), expanded->end()), page);

  // The first half of a good stream has no error in it and merely ends too soon. The expansion
  // must treat a decoder that still wants input as a failure, not return the part it has so far.
  auto truncated = shell::brotli_expand(std::span(packed).first(packed.size() / 2));
  EXPECT_FALSE(truncated.has_value());
  const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(shell::brotli_expand(garbage).has_value());
}

// Three outcomes are kept apart: a found page is a result with status 200, an unknown path is a
// result with status 404, and an asset that cannot be expanded is an error without any answer.
TEST(AssetAnswer, TheExpandedPageWithItsTypeOrNotFound) {
  const std::string page = "<!doctype html><title>Connect</title>";
  const std::vector<std::uint8_t> damaged{0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> packed = compress(page);
  // The table holds packed bytes, so "/broken.js" is found by its key and fails only when it is
  // expanded.
  const shell::AssetTable table{{"/index.html", {packed}}, {"/broken.js", {damaged}}};

  // "/" goes through the same lookup as above and ends at "/index.html", and the type follows from
  // that key, as the request itself has no extension.
  auto found = shell::answer_asset(table, "/");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->mime, "text/html");
  EXPECT_EQ(std::string(found->bytes.begin(), found->bytes.end()), page);

  auto missing = shell::answer_asset(table, "/dashboard");
  // Not finding a page is not an error of the call: the result holds a value, and that value
  // carries the 404.
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->reason, "Not Found");
  EXPECT_EQ(missing->mime, "text/plain; charset=utf-8");
  EXPECT_EQ(std::string(missing->bytes.begin(), missing->bytes.end()), "Not found");

  // A damaged asset fails the request instead of answering with part of it.
  EXPECT_FALSE(shell::answer_asset(table, "/broken.js").has_value());
}

TEST(MimeType, ByExtension) {
  EXPECT_EQ(shell::mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(shell::mime_type_for("/app.js"), "text/javascript");
  // A name without an extension gets the general binary type.
  EXPECT_EQ(shell::mime_type_for("/blob"), "application/octet-stream");
}

// ---- the bridge's wire format -------------------------------------------------

TEST(BridgeKey, OnlyTheWholeKeyMatches) {
  constexpr std::string_view KEY = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(shell::same_key(KEY, "0123456789abcdef0123456789abcdef"));
  // In order: the last character differs, the whole key is followed by one more character, only
  // the first half is given, and nothing is given. A comparison that stopped at the shorter length
  // would accept the last three.
  for (std::string_view other : {"0123456789abcdef0123456789abcdee", "0123456789abcdef0123456789abcdef0",
                                 "0123456789abcdef", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(shell::same_key(KEY, other));
  }
}

TEST(BridgeArguments, JsonBytesAndWhatCannotBeRead) {
  // The second argument picks the form: false yields parsed JSON, true yields raw bytes from a
  // JSON array of numbers. std::get throws if the result holds the other alternative.
  auto args = shell::decode_arguments(R"({"url":"https://h/"})", false);
  ASSERT_TRUE(args);
  EXPECT_EQ(std::get<json>(*args), (json{{"url", "https://h/"}}));
  // 0 and 255 are the two ends of a byte's range; the rows below step just outside it with -1 and
  // 256.
  auto bytes = shell::decode_arguments("[0,1,255]", true);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<shell::RawBytes>(*bytes), (shell::RawBytes{0, 1, 255}));

  struct Case {
    const char* text;
    bool bytes;
    const char* error_starts;
  } cases[] = {
      // A lone surrogate, as JSON.stringify writes it, and a number no double holds.
      {R"({"url":"\ud800"})", false, "invalid arguments: parse error"},
      {R"({"n":1e400})", false, "invalid arguments: "},
      {"", false, "invalid arguments: "},
      {"[256]", true, "invalid arguments: bytes must be"},
      {"[-1]", true, "invalid arguments: bytes must be"},
      {"[1.5]", true, "invalid arguments: bytes must be"},
      {R"("AAEC")", true, "invalid arguments: bytes must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = shell::decode_arguments(c.text, c.bytes);
    ASSERT_FALSE(decoded);
    // Only the beginning is compared, because what follows depends on the parser's own message.
    // For bytes, the fixed words "bytes must be" show that the text parsed and its content was
    // refused.
    EXPECT_TRUE(decoded.error().starts_with(c.error_starts)) << decoded.error();
  }
}

TEST(BridgeArguments, AboveTheLimitTheTextIsNotRead) {
  // At the limit a valid text is read; one byte more, even a broken one, is
  // refused before any parse.
  std::string at_limit(shell::MAX_ARGUMENTS_BYTES, ' ');
  // Two spaces give way to two brackets, so the length stays exactly at the limit. The spaces that
  // follow are plain JSON whitespace, which leaves a valid empty array.
  at_limit.replace(0, 2, "[]");
  EXPECT_TRUE(shell::decode_arguments(at_limit, false));
  for (const bool bytes : {false, true}) {
    // A run of open brackets is broken JSON, so if it were parsed the error would be a parse
    // error. Getting "too large" in both forms shows that the length is checked first.
    const auto over = shell::decode_arguments(std::string(shell::MAX_ARGUMENTS_BYTES + 1, '['), bytes);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "invalid arguments: too large");
  }
}

TEST(CommandName, EveryCharacterThePageGaveIsKept) {
  using namespace std::string_literals;
  struct Case {
    const char* why;
    std::string literal;  // as the web process sends it
    std::string name;
  } cases[] = {
      {"a plain name", R"("get_stored_server_url")", "get_stored_server_url"},
      {"NUL and what follows it", R"("get_stored_server_url\u0000junk")", "get_stored_server_url\0junk"s},
      {"a lone high surrogate", R"("get_stored_server_url\ud800")", "get_stored_server_url\xEF\xBF\xBD"},
      {"a lone low surrogate first", R"("\udc00open_dashboard")", "\xEF\xBF\xBDopen_dashboard"},
      {"a high surrogate before a non-surrogate", R"("a\ud800\u0041")", "a\xEF\xBF\xBD" "A"},
      {"a surrogate pair", R"("a\ud83d\ude00")", "a\xF0\x9F\x98\x80"},
      {"raw UTF-8 and short escapes", "\"\xC3\xA9\\t\\\"\\\\\\/\"", "\xC3\xA9\t\"\\/"},
      {"not a string literal: kept as it is", "get", "get"},
      {"an unknown escape: kept as it is", R"("a\q")", R"("a\q")"},
      {"invalid UTF-8 made valid", "\"a\xFF\"", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The whole strings are compared, lengths included, so a name cut at its NUL would not pass
    // for "get_stored_server_url". A lone surrogate becomes the three bytes of U+FFFD, which
    // likewise keeps the name different from the real command.
    EXPECT_EQ(shell::command_name_from_json(c.literal), c.name);
  }
}

TEST(CommandName, ArgumentsAreNeededOnlyWhereACallCanBeTaken) {
  using shell::PageOrigin;
  // Two grants that differ in origin: one for local pages, one for remote pages whose address
  // matches a pattern. Both hold for the window "main", which every row uses, so only name,
  // origin, server flag and address decide.
  shell::PermissionManifest manifest;
  manifest.allowed["window.title"] = {shell::CommandGrant{PageOrigin::Local, "", {"main"}, {}}};
  manifest.allowed["window.scale_factor"] = {
      shell::CommandGrant{PageOrigin::Remote, "https://partner.example/*", {"main"}, {}}};
  struct Case {
    const char* name;
    PageOrigin origin;
    // Set apart from the address because the address alone does not decide: a remote page may have
    // set_stored_server_url taken when this is true and not when it is false.
    bool server;
    const char* url;
    bool needed;
  } cases[] = {
      {"set_stored_server_url", PageOrigin::Local, false, "qxrd://localhost/index.html", true},
      {"set_stored_server_url", PageOrigin::Remote, true, "https://rmm.example.com/", true},
      {"set_stored_server_url", PageOrigin::Remote, false, "https://evil.example/", false},
      {"no_such_command", PageOrigin::Remote, false, "https://evil.example/", false},
      {"window.title", PageOrigin::Remote, false, "https://evil.example/", false},
      {"window.scale_factor", PageOrigin::Remote, false, "https://evil.example/", false},
      {"window.scale_factor", PageOrigin::Remote, false, "https://partner.example/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.url);
    // The responder keeps its default, as only the decision is asked for and nothing is answered
    // here.
    shell::Invocation call;
    call.name = c.name;
    call.window_label = "main";
    call.origin = c.origin;
    call.server_page = c.server;
    call.page_url = c.url;
    EXPECT_EQ(shell::arguments_needed(manifest, call), c.needed);
  }
}

TEST(PageOrigin, OnlyTheAppSchemeOnItsHostIsLocal) {
  using shell::PageOrigin;
  struct Case {
    const char* url;
    PageOrigin origin;
  } cases[] = {
      {"qxrd://localhost/index.html", PageOrigin::Local},
      {"qxrd://localhost/", PageOrigin::Local},
      {"qxrd://other/index.html", PageOrigin::Remote},
      {"https://localhost/", PageOrigin::Remote},
      {"about:blank", PageOrigin::Remote},
      {"data:text/html,x", PageOrigin::Remote},
      {"", PageOrigin::Remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::origin_of(c.url), c.origin);
  }
}

TEST(BridgeReply, Encoding) {
  struct Case {
    shell::Reply reply;
    std::string wire;
  };
  // The first character tells the outcome: "v" is followed by the value as JSON, "e" by the error
  // text without quotes or escapes. An empty error is therefore still one character long.
  const std::vector<Case> cases = {
      {shell::Reply::success(nullptr), "vnull"},
      {shell::Reply::success("a\"b"), R"(v"a\"b")"},
      {shell::Reply::success(json{{"x", 1}}), R"(v{"x":1})"},
      {shell::Reply::failure("bad url: empty host"), "ebad url: empty host"},
      {shell::Reply::failure(""), "e"},
      // Error texts go as they are, NUL and all; bytes that are not UTF-8
      // become U+FFFD, one for each.
      {shell::Reply::failure(std::string("a\0b", 3)), std::string("ea\0b", 4)},
      {shell::Reply::failure("caf\xC3\xA9 \xF0\x9F\x98\x80"), "ecaf\xC3\xA9 \xF0\x9F\x98\x80"},
      {shell::Reply::failure("\xff"), "e\xEF\xBF\xBD"},
      {shell::Reply::failure("a\xC3"), "ea\xEF\xBF\xBD"},                   // cut short
      {shell::Reply::failure("\xC0\xAF"), "e\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong
      {shell::Reply::failure("\xED\xA0\x80"), "e\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {shell::Reply::failure("\xF4\x90\x80\x80"), "e\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {shell::Reply::success(std::string("\xff")), "v\"\xEF\xBF\xBD\""},
  };
  // The expected text is printed on failure because the rows carry no names.
  for (const auto& c : cases) EXPECT_EQ(shell::encode_bridge_reply(c.reply), c.wire) << c.wire;
}

// ---- routing ----------------------------------------------------------------------

using fakes::NullApplication;

// What one routed call left behind: the answers it got and who was asked to run it. Vectors rather
// than flags, so that a second answer or a second call would show.
struct Routed {
  std::vector<shell::Reply> replies;
  std::vector<std::string> handler_calls;
  std::vector<std::string> builtin_calls;
};

// Sends one call through the router with a handler and a built-in runner whose behaviour the
// caller sets. The callbacks write into out by reference, so it has to outlive every copy of the
// responder.
void route(Routed& out, const std::string& name, const std::string& label, shell::PageOrigin origin,
           bool handler_takes, bool builtin_exists) {
  shell::PermissionManifest manifest;
  // The pattern "rd-*" lets a window labelled "rd-7" use the command, while "foo" matches neither
  // entry and is refused.
  manifest.allowed["window.title"] = {shell::CommandGrant{shell::PageOrigin::Local, "", {"main", "rd-*"}, {}}};
  manifest.allowed["window.close"] = {shell::CommandGrant{shell::PageOrigin::Local, "", {"main"}, {}}};
  NullApplication app;
  shell::Invocation call;
  call.name = name;
  call.window_label = label;
  call.origin = origin;
  call.responder = shell::Responder([&out](shell::Reply r) { out.replies.push_back(std::move(r)); });
  std::vector<shell::Plugin> plugins;
  // Stands in for the application's own commands. It answers only what it takes; when it returns
  // false the call is still open, and the router has to give the "not found" reply.
  shell::CommandHandler handler = [&](shell::Application&, shell::Invocation c) {
    out.handler_calls.push_back(c.name);
    if (handler_takes) c.responder.resolve(nullptr);
    return handler_takes;
  };
  shell::BuiltinRunner builtins = [&](std::string_view group, std::string_view op, shell::Invocation& c) {
    // The router splits the name before it gets here: "window.title" arrives as group "window" and
    // op "title" and is recorded as "window|title".
    out.builtin_calls.push_back(std::string(group) + "|" + std::string(op));
    // An unknown built-in leaves the call unanswered and returns false, so the rejection text
    // comes from the router.
    if (builtin_exists) c.responder.resolve("ok");
    return builtin_exists;
  };
  shell::route_call(app, manifest, plugins, handler, builtins, std::move(call));
}

TEST(Routing, DecisionsAndTexts) {
  using shell::PageOrigin;
  struct Case {
    const char* name;
    const char* label;
    PageOrigin origin;
    bool handler_takes;
    bool builtin_exists;
    const char* error;  // nullptr: success
    bool reaches_handler;
    bool reaches_builtin;
  } cases[] = {
      {"get_stored_server_url", "main", PageOrigin::Remote, true, false, nullptr, true, false},
      {"no_such_command", "main", PageOrigin::Remote, false, false, "Command no_such_command not found", true, false},
      {"Get_stored_server_url", "main", PageOrigin::Local, false, false, "Command Get_stored_server_url not found",
       true, false},
      {"window.title", "main", PageOrigin::Local, false, true, nullptr, false, true},
      {"window.title", "rd-7", PageOrigin::Local, false, true, nullptr, false, true},
      {"window.title", "main", PageOrigin::Remote, false, true, "Command window.title not allowed by ACL", false,
       false},
      {"window.title", "foo", PageOrigin::Local, false, true, "Command window.title not allowed by ACL", false, false},
      {"window.set_size", "main", PageOrigin::Local, false, true, "Command window.set_size not allowed by ACL", false,
       false},
      {"window.close", "main", PageOrigin::Local, false, false, "Command window.close not found", false, true},
      {"foo.bar", "main", PageOrigin::Local, false, false, "Command foo.bar not found", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.label);
    Routed out;
    route(out, c.name, c.label, c.origin, c.handler_takes, c.builtin_exists);
    // Exactly one reply: none would leave the page waiting, and two would mean that both the
    // router and a callback answered. The assertion also guards the element access below.
    ASSERT_EQ(out.replies.size(), 1u);
    if (c.error) {
      EXPECT_FALSE(out.replies[0].ok);
      EXPECT_EQ(out.replies[0].error, c.error);
    } else {
      EXPECT_TRUE(out.replies[0].ok) << out.replies[0].error;
    }
    // Checks the path as well as the answer. A refused "window.title" must reach neither callback,
    // "foo.bar" goes to the handler in spite of its dot, and the permitted "window.close" reaches
    // the built-ins even though they do not know it.
    EXPECT_EQ(!out.handler_calls.empty(), c.reaches_handler);
    EXPECT_EQ(!out.builtin_calls.empty(), c.reaches_builtin);
  }
}

// ---- responder -------------------------------------------------------------------

TEST(Responder, AnswersOnceAndNeverLeavesACallHanging) {
  // Declared outside the inner scope because a responder may still call back while it is being
  // destroyed.
  std::vector<shell::Reply> replies;
  {
    shell::Responder first([&](shell::Reply r) { replies.push_back(std::move(r)); });
    // Copies share one answer: after the copy resolves with 1, the reject through the first and
    // the second resolve have no effect.
    shell::Responder copy = first;
    copy.resolve(json(1));
    first.reject("late");
    copy.resolve(json(2));
    // The answer went out through the copy, yet the first one knows of it.
    EXPECT_TRUE(first.answered());
  }
  // Counted after the scope has ended, so it also shows that destroying two answered copies sends
  // nothing more.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].value, json(1));

  replies.clear();
  { shell::Responder dropped([&](shell::Reply r) { replies.push_back(std::move(r)); }); }
  // The responder was destroyed without an answer, so it sent a failure itself. A caller that
  // merely forgets a call thus still ends it.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
}

// ---- labels and panics --------------------------------------------------------------

TEST(Labels, AllowedCharacters) {
  // 128 characters is the longest label allowed; the list below holds one of 129.
  for (const std::string& ok : std::vector<std::string>{"main", "dashboard", "rd-17", "rd-", "a_b", "x/y:z", std::string(128, 'a')}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(shell::is_valid_label(ok));
  }
  // The length given for the last entry keeps its NUL inside the string. Without it the label
  // would end at "a" and be valid.
  for (const std::string& bad : std::vector<std::string>{"", "rd 17", "rd.17", "ü", "a\nb", std::string(129, 'a'), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::is_valid_label(bad));
  }
}

TEST(PanicDeathTest, ThreadNameLocationMessageThenAbort) {
  // The panic runs in a child process, and the pattern is matched against its error output. The
  // file name must follow "panicked at " directly, so a build that reported this file by an
  // absolute path would not match. Ending by SIGABRT rules out a normal exit.
  EXPECT_EXIT(shell::panic("the context could not be built"), testing::KilledBySignal(SIGABRT),
              "thread '[^']+' panicked at tests/shell/shell_core_test.cpp:[0-9]+:[0-9]+:\n"
              "the context could not be built");
}

}  // namespace
