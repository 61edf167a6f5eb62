// The bridge host: calls are judged by the document that made them, held
// until that document's verdict, refused once the document is replaced, and
// answered exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "null_application.hpp"
#include "shell/application.hpp"
#include "shell_backend/bridge_host.hpp"
#include "shell_backend/bridge_limits.hpp"

namespace {

using nlohmann::json;

using fakes::NullApplication;

constexpr std::string_view KEY = "k3y";
constexpr shell::DocumentId FIRST = 11;
constexpr shell::DocumentId SECOND = 22;

class BridgeHostTest : public ::testing::Test {
 protected:
  // What reached the router, as "<name> <origin> <server?> <url>".
  std::vector<std::string> routed;
  // The arguments each routed call carried, as JSON.
  std::vector<std::string> routed_args;
  // Replies by call, as "ok <json>" / "error <text>".
  std::vector<std::string> replies;
  // Judgements asked for and not yet given: the URL and the verdict callback.
  std::deque<std::pair<std::string, std::function<void(bool)>>> judging;
  NullApplication app;

  shell::BridgeHost host{app, std::string(KEY),
                         [this](shell::Application&, std::string url, std::function<void(bool)> verdict) {
                           judging.emplace_back(std::move(url), std::move(verdict));
                         },
                         // The main thread's queue: run at once, as the loop would.
                         [](std::function<void()> fn) { fn(); },
                         [this](shell::Invocation call) {
                           routed.push_back(call.name + (call.origin == shell::PageOrigin::Local ? " local" : " remote") +
                                            (call.server_page ? " server " : " other ") + call.page_url);
                           const auto* value = std::get_if<json>(&call.args);
                           routed_args.push_back(value != nullptr ? value->dump() : "bytes");
                           call.responder.resolve(nullptr);
                         },
                         // As the application's: only its own pages and the server's are taken.
                         [](const shell::Invocation& call) {
                           return call.origin == shell::PageOrigin::Local || call.server_page;
                         }};

  void call(std::string_view label, shell::DocumentId document, std::string url, std::string name,
            std::string_view args = "{}", bool bytes = false) {
    const std::size_t index = replies.size();
    replies.emplace_back("none");
    host.call_arrived(label, document, std::move(url), std::move(name), args, bytes,
                      shell::Responder([this, index](shell::Reply r) {
                        replies[index] = r.ok ? "ok " + r.value.dump() : "error " + r.error;
                      }));
  }

  void give_verdict(bool server) {
    ASSERT_FALSE(judging.empty());
    auto verdict = std::move(judging.front().second);
    judging.pop_front();
    verdict(server);
  }
};

TEST_F(BridgeHostTest, OnlyTheRunsKeyIsAccepted) {
  EXPECT_TRUE(host.key_matches(KEY));
  EXPECT_FALSE(host.key_matches("k3"));
  EXPECT_FALSE(host.key_matches(""));
}

TEST_F(BridgeHostTest, LocalPagesCallAtOnceAndAreNeverJudged) {
  host.document_started("main", FIRST, "qxrd://localhost/index.html");
  call("main", FIRST, "qxrd://localhost/index.html", "get_stored_server_url");
  EXPECT_TRUE(judging.empty());
  EXPECT_EQ(routed, std::vector<std::string>{"get_stored_server_url local other qxrd://localhost/index.html"});
  EXPECT_EQ(replies, std::vector<std::string>{"ok null"});
}

TEST_F(BridgeHostTest, RemoteCallsWaitForTheirDocumentsVerdictInOrder) {
  for (const bool server : {true, false}) {
    SCOPED_TRACE(server);
    routed.clear();
    replies.clear();
    host.document_started("main", FIRST + (server ? 0 : 1), "https://rmm.example.com/dashboard");
    const shell::DocumentId doc = FIRST + (server ? 0 : 1);
    ASSERT_EQ(judging.size(), 1u);
    EXPECT_EQ(judging.front().first, "https://rmm.example.com/dashboard");
    call("main", doc, "https://rmm.example.com/dashboard", "set_stored_server_url");
    call("main", doc, "https://rmm.example.com/dashboard#x", "get_stored_server_url");
    EXPECT_TRUE(routed.empty());
    give_verdict(server);
    const std::string kind = server ? " remote server " : " remote other ";
    EXPECT_EQ(routed, (std::vector<std::string>{"set_stored_server_url" + kind + "https://rmm.example.com/dashboard",
                                                "get_stored_server_url" + kind + "https://rmm.example.com/dashboard#x"}));
    // Judged once: later calls go straight through.
    call("main", doc, "https://rmm.example.com/dashboard", "get_recent_machine");
    EXPECT_TRUE(judging.empty());
    EXPECT_EQ(routed.size(), 3u);
  }
}

// A foreign page that navigates to an address the server answers keeps
// calling while the load is pending: those calls come from its own document
// and are judged by it; once the next document has started, the old one's
// calls are refused outright.
TEST_F(BridgeHostTest, AReplacedDocumentSpeaksForNobody) {
  host.document_started("rd-1", FIRST, "https://evil.example/");
  call("rd-1", FIRST, "https://evil.example/", "set_stored_server_url");  // held for the verdict
  host.document_started("rd-1", SECOND, "https://rmm.example.com/dashboard");
  EXPECT_EQ(replies[0], "error Command set_stored_server_url not allowed by ACL");
  call("rd-1", FIRST, "https://rmm.example.com/dashboard", "set_stored_server_url");
  EXPECT_EQ(replies[1], "error Command set_stored_server_url not allowed by ACL");
  // The first document's late verdict changes nothing.
  give_verdict(true);
  call("rd-1", SECOND, "https://rmm.example.com/dashboard", "get_stored_server_url");
  EXPECT_EQ(replies[2], "none");
  give_verdict(true);
  EXPECT_EQ(replies[2], "ok null");
  EXPECT_EQ(routed, std::vector<std::string>{"get_stored_server_url remote server https://rmm.example.com/dashboard"});
}

TEST_F(BridgeHostTest, CallsOfUnknownWindowsOrDocumentsAreRefused) {
  call("nowhere", FIRST, "https://rmm.example.com/", "get_stored_server_url");
  host.document_started("main", FIRST, "qxrd://localhost/index.html");
  call("main", SECOND, "qxrd://localhost/index.html", "get_stored_server_url");
  EXPECT_EQ(replies, (std::vector<std::string>{"error Command get_stored_server_url not allowed by ACL",
                                               "error Command get_stored_server_url not allowed by ACL"}));
  EXPECT_TRUE(routed.empty());
}

TEST_F(BridgeHostTest, ArgumentsThatCannotBeReadAreAnsweredNotDropped) {
  host.document_started("main", FIRST, "qxrd://localhost/index.html");
  call("main", FIRST, "qxrd://localhost/index.html", "set_stored_server_url", R"({"url":"\ud800"})");
  call("main", FIRST, "qxrd://localhost/index.html", "x", "[300]", true);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].starts_with("error invalid arguments: ")) << replies[0];
  EXPECT_TRUE(replies[1].starts_with("error invalid arguments: ")) << replies[1];
  EXPECT_TRUE(routed.empty());
}

TEST_F(BridgeHostTest, ArgumentsAreReadOnlyForCallsThatCanBeTaken) {
  const std::string too_large = "[" + std::string(shell::MAX_ARGUMENTS_BYTES, '0') + "]";
  struct Case {
    const char* why;
    const char* page;
    bool server;  // the verdict on a remote page
    std::string args;
    std::string reply;
    std::string routed_args;  // "" when not routed
  };
  const Case cases[] = {
      {"the server's page, arguments read", "https://rmm.example.com/", true, R"({"url":"x"})", "ok null",
       R"({"url":"x"})"},
      {"the server's page, unreadable arguments", "https://rmm.example.com/", true, "{{", "error invalid arguments: ",
       ""},
      {"a local page, unreadable arguments", "qxrd://localhost/index.html", false, "{{", "error invalid arguments: ",
       ""},
      {"a foreign page: refused by name, arguments unread", "https://evil.example/", false, "{{", "ok null", "null"},
      {"a foreign page: big arguments unread too", "https://evil.example/", false,
       "[" + std::string(shell::MAX_ARGUMENTS_BYTES - 2, '0') + "]", "ok null", "null"},
      {"above the limit, from the server's page", "https://rmm.example.com/", true, too_large,
       "error invalid arguments: too large", ""},
      {"above the limit, from a foreign page", "https://evil.example/", false, too_large,
       "error invalid arguments: too large", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    replies.clear();
    routed_args.clear();
    host.document_started("main", FIRST, c.page);
    if (!judging.empty()) give_verdict(c.server);
    call("main", FIRST, c.page, "set_stored_server_url", c.args);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].starts_with(c.reply)) << replies[0];
    EXPECT_EQ(routed_args, c.routed_args.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.routed_args});
  }
}

TEST_F(BridgeHostTest, CallsHeldForAVerdictAreBoundedAndAllAnswered) {
  const std::string url = "https://rmm.example.com/";
  host.document_started("main", FIRST, url);
  // By count: the calls beyond are answered at once.
  for (std::size_t i = 0; i < shell::MAX_HELD_CALLS + 2; ++i) call("main", FIRST, url, "get_recent_machine");
  const std::string exceeded = std::string("error ") + shell::HELD_CALLS_EXCEEDED;
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "none"), static_cast<long>(shell::MAX_HELD_CALLS));
  EXPECT_EQ(replies.back(), exceeded);
  give_verdict(true);
  EXPECT_EQ(routed.size(), shell::MAX_HELD_CALLS);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "ok null"), static_cast<long>(shell::MAX_HELD_CALLS));
  EXPECT_EQ(std::count(replies.begin(), replies.end(), exceeded), 2);

  // By bytes: two calls of the largest arguments fill the budget.
  replies.clear();
  routed.clear();
  host.document_started("main", SECOND, url);
  const std::string big = "[" + std::string(shell::MAX_ARGUMENTS_BYTES - 2, '0') + "]";
  static_assert(2 * shell::MAX_ARGUMENTS_BYTES <= shell::MAX_HELD_BYTES);
  while (replies.size() * shell::MAX_ARGUMENTS_BYTES < shell::MAX_HELD_BYTES) call("main", SECOND, url, "x", big);
  call("main", SECOND, url, "x", "[1]");
  EXPECT_EQ(replies.back(), exceeded);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "none"), static_cast<long>(replies.size() - 1));
  // A new document starts with nothing held; the calls of the old one are refused.
  host.document_started("main", FIRST, url);
  call("main", FIRST, url, "x", "[1]");
  EXPECT_EQ(replies.back(), "none");
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "none"), 1);
}

TEST_F(BridgeHostTest, RejudgingHoldsCallsUntilTheNewVerdict) {
  host.document_started("main", FIRST, "qxrd://localhost/index.html");
  host.document_started("dashboard", SECOND, "https://rmm.example.com/dashboard");
  give_verdict(true);
  host.rejudge_documents();
  ASSERT_EQ(judging.size(), 1u);  // the local page is not judged
  call("dashboard", SECOND, "https://rmm.example.com/dashboard", "get_stored_server_url");
  EXPECT_TRUE(routed.empty());
  give_verdict(false);
  EXPECT_EQ(routed, std::vector<std::string>{"get_stored_server_url remote other https://rmm.example.com/dashboard"});
  EXPECT_EQ(host.document("dashboard")->trust, shell::DocumentTrust::Other);
}

TEST_F(BridgeHostTest, AClosedWindowsHeldCallsStillGetAnAnswer) {
  host.document_started("rd-2", FIRST, "https://rmm.example.com/s/2");
  call("rd-2", FIRST, "https://rmm.example.com/s/2", "get_recent_machine");
  host.window_closed("rd-2");
  EXPECT_EQ(replies[0], "error the command ended without a reply");
  give_verdict(true);
  EXPECT_TRUE(routed.empty());
}

// Permissions a page asks for (notifications, downloads) wait for the verdict
// of the document that asked, and never pass to a later document.
TEST_F(BridgeHostTest, TrustWaitersGetTheirOwnDocumentsVerdict) {
  std::vector<std::string> seen;
  auto record = [&seen](std::string tag) {
    return [&seen, tag](shell::DocumentTrust trust) {
      seen.push_back(tag + (trust == shell::DocumentTrust::Server  ? " server"
                            : trust == shell::DocumentTrust::Local ? " local"
                                                                    : " other"));
    };
  };
  host.when_judged("nowhere", record("unknown window"));
  host.document_started("main", FIRST, "https://rmm.example.com/a");
  host.when_judged("main", record("pending"));
  EXPECT_EQ(seen, std::vector<std::string>{"unknown window other"});
  give_verdict(true);
  host.when_judged("main", record("judged"));

  host.document_started("main", SECOND, "https://elsewhere.example/");
  host.when_judged("main", record("replaced"));
  host.document_started("main", FIRST + SECOND, "qxrd://localhost/index.html");
  host.when_judged("main", record("local"));
  host.document_started("rd-1", FIRST, "https://rmm.example.com/s");
  host.when_judged("rd-1", record("closed"));
  host.window_closed("rd-1");
  EXPECT_EQ(seen, (std::vector<std::string>{"unknown window other", "pending server", "judged server", "replaced other",
                                            "local local", "closed other"}));
}

TEST(TrustBeforeJudging, TheSecurityOriginMustBeTheURLsOwn) {
  using shell::DocumentTrust;
  struct Case {
    std::string_view url;
    std::string_view security_origin;
    DocumentTrust expected;
  };
  const std::vector<Case> cases = {
      {"https://rmm.example.com/dashboard", "https://rmm.example.com", DocumentTrust::Pending},
      {"http://127.0.0.1:8080/x?y#z", "http://127.0.0.1:8080", DocumentTrust::Pending},
      {"qxrd://localhost/index.html", "qxrd://localhost", DocumentTrust::Local},
      // Sandboxed by its server (or otherwise opaque): nobody's page,
      // whatever its address.
      {"https://rmm.example.com/dashboard", "null", DocumentTrust::Other},
      {"qxrd://localhost/index.html", "null", DocumentTrust::Other},
      {"https://rmm.example.com/dashboard", "", DocumentTrust::Other},
      // An origin that is not the address's own: inherited (about:blank),
      // or simply not the same.
      {"about:blank", "https://rmm.example.com", DocumentTrust::Other},
      {"https://rmm.example.com/dashboard", "https://evil.example", DocumentTrust::Other},
      {"https://rmm.example.com/dashboard", "http://rmm.example.com", DocumentTrust::Other},
      {"qxrd://localhost/index.html", "https://rmm.example.com", DocumentTrust::Other},
      {"data:text/html,x", "null", DocumentTrust::Other},
      {"not a url", "https://rmm.example.com", DocumentTrust::Other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::trust_before_judging(c.url, c.security_origin), c.expected) << c.url << " / " << c.security_origin;
  EXPECT_EQ(shell::unsandboxed_origin("https://rmm.example.com:8443/a"), "https://rmm.example.com:8443");
  EXPECT_EQ(shell::unsandboxed_origin("qxrd://localhost/index.html"), "qxrd://localhost");
  EXPECT_EQ(shell::unsandboxed_origin("about:blank"), "null");
}

// A server answers a page with a sandbox that makes its origin opaque: the
// page is judged by that origin, not by its address, now or when the
// configured server changes.
TEST_F(BridgeHostTest, AnOpaqueOriginIsNeverTheServers) {
  host.document_started("rd-1", FIRST, "https://rmm.example.com/untrusted", "null");
  EXPECT_TRUE(judging.empty());
  EXPECT_EQ(host.document("rd-1")->trust, shell::DocumentTrust::Other);
  call("rd-1", FIRST, "https://rmm.example.com/untrusted", "set_stored_server_url");
  EXPECT_EQ(routed, std::vector<std::string>{"set_stored_server_url remote other https://rmm.example.com/untrusted"});
  host.rejudge_documents();
  EXPECT_TRUE(judging.empty());
  EXPECT_EQ(host.document("rd-1")->trust, shell::DocumentTrust::Other);
}

// After the top frame commits, the window has no capability until the page
// side names its document: a document restored from the back/forward cache
// (or one that runs no script) never starts, so the previous document's
// verdict must not linger.
TEST_F(BridgeHostTest, ACommittedDocumentHasNoCapabilityUntilNamedAndJudged) {
  std::vector<std::string> seen;
  auto record = [&seen](std::string tag) {
    return [&seen, tag](shell::DocumentTrust trust) {
      seen.push_back(tag + (trust == shell::DocumentTrust::Server ? " server" : " other"));
    };
  };
  const std::string server = "https://rmm.example.com/s";
  const std::string foreign = "https://evil.example/";
  host.document_started("rd-1", FIRST, server);
  give_verdict(true);
  call("rd-1", FIRST, server, "get_recent_machine");
  ASSERT_EQ(routed.size(), 1u);

  // history.back() to a foreign page from the cache.
  const std::uint64_t ticket = host.document_committed("rd-1");
  EXPECT_EQ(host.document("rd-1")->id, 0u);
  EXPECT_EQ(host.document("rd-1")->trust, shell::DocumentTrust::Pending);
  host.when_judged("rd-1", record("asked while unnamed"));
  // The server page's last call, made before the commit, arrives late.
  call("rd-1", FIRST, server, "set_stored_server_url");
  call("rd-1", SECOND, foreign, "set_stored_server_url");
  EXPECT_TRUE(seen.empty());
  host.document_identified("rd-1", ticket, SECOND, foreign, "https://evil.example");
  EXPECT_EQ(replies[1], "error Command set_stored_server_url not allowed by ACL");
  ASSERT_EQ(judging.size(), 1u);
  EXPECT_EQ(judging.front().first, foreign);
  give_verdict(false);
  EXPECT_EQ(seen, std::vector<std::string>{"asked while unnamed other"});
  EXPECT_EQ(routed.back(), "set_stored_server_url remote other " + foreign);

  // Forward again: the server page comes back from the cache with its id
  // and is judged anew; its calls work again.
  const std::uint64_t again = host.document_committed("rd-1");
  EXPECT_GT(again, ticket);
  call("rd-1", FIRST, server, "get_stored_server_url");
  host.document_identified("rd-1", again, FIRST, server, "https://rmm.example.com");
  EXPECT_EQ(replies.back(), "none");
  give_verdict(true);
  EXPECT_EQ(replies.back(), "ok null");
  EXPECT_EQ(routed.back(), "get_stored_server_url remote server " + server);
}

TEST_F(BridgeHostTest, OnlyTheLatestCommitsNameCounts) {
  host.document_started("rd-1", FIRST, "https://rmm.example.com/s");
  give_verdict(true);
  const std::uint64_t first = host.document_committed("rd-1");
  const std::uint64_t second = host.document_committed("rd-1");
  // The answer to the first question names a document that was already
  // replaced again.
  host.document_identified("rd-1", first, FIRST, "https://rmm.example.com/s", "https://rmm.example.com");
  EXPECT_EQ(host.document("rd-1")->id, 0u);
  EXPECT_TRUE(judging.empty());
  // Another window's ticket does not fit either.
  host.document_identified("rd-2", second, FIRST, "https://rmm.example.com/s", "https://rmm.example.com");
  EXPECT_EQ(host.document("rd-2"), nullptr);
  host.document_identified("rd-1", second, SECOND, "https://evil.example/", "https://evil.example");
  EXPECT_EQ(host.document("rd-1")->id, SECOND);
  EXPECT_EQ(judging.size(), 1u);
}

// A new document that runs script announces itself when it starts; the
// answer naming it after its commit then changes nothing, whichever of the
// two arrives first.
TEST_F(BridgeHostTest, ADocumentNamedByItsStartKeepsItsVerdict) {
  const std::string url = "https://rmm.example.com/s";
  const std::uint64_t ticket = host.document_committed("rd-1");
  host.document_started("rd-1", FIRST, url, "https://rmm.example.com");
  give_verdict(true);
  host.document_identified("rd-1", ticket, FIRST, url, "https://rmm.example.com");
  EXPECT_TRUE(judging.empty());
  EXPECT_EQ(host.document("rd-1")->trust, shell::DocumentTrust::Server);

  // Started first, committed after: judged again once named, which holds
  // its calls meanwhile.
  host.document_started("rd-2", SECOND, url, "https://rmm.example.com");
  give_verdict(true);
  const std::uint64_t later = host.document_committed("rd-2");
  call("rd-2", SECOND, url, "get_recent_machine");
  host.document_identified("rd-2", later, SECOND, url, "https://rmm.example.com");
  EXPECT_EQ(replies.back(), "none");
  give_verdict(true);
  EXPECT_EQ(replies.back(), "ok null");

  // The same document seen with another origin (its sandbox applied after
  // its start) is judged by the later one.
  const std::uint64_t sandboxed = host.document_committed("rd-1");
  host.document_identified("rd-1", sandboxed, FIRST, url, "null");
  EXPECT_TRUE(judging.empty());
  EXPECT_EQ(host.document("rd-1")->trust, shell::DocumentTrust::Other);
}

TEST(BridgeHostWithoutJudge, RemotePagesAreNobodysServer) {
  NullApplication app;
  std::vector<bool> server_pages;
  shell::BridgeHost host(app, "k", nullptr, [](std::function<void()> fn) { fn(); },
                         [&](shell::Invocation call) { server_pages.push_back(call.server_page); });
  host.document_started("main", FIRST, "https://rmm.example.com/");
  host.call_arrived("main", FIRST, "https://rmm.example.com/", "x", "{}", false, shell::Responder([](shell::Reply) {}));
  EXPECT_EQ(server_pages, std::vector<bool>{false});
}

}  // namespace
