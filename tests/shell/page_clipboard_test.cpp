// The clipboard as the server's pages use it: who may read, write and be
// told "granted", in which formats text is read, and the bounds of a read.

#include "shell_backend/page_clipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_clock.hpp"

namespace {

using shell::ClipboardAsk;
using shell::ClipboardReply;
using shell::ClipboardUse;
using shell::ClipboardVerdict;
using shell::Document;
using shell::DocumentTrust;

constexpr shell::DocumentId ID = 0x51;
constexpr std::string_view SERVER = "https://rmm.example.com/session/4";

Document doc(DocumentTrust trust, std::string url = std::string(SERVER)) {
  Document d;
  d.id = ID;
  d.url = std::move(url);
  d.trust = trust;
  return d;
}

TEST(PageClipboard, OnlyTheServersFocusedTopDocumentUsesTheClipboard) {
  const Document server = doc(DocumentTrust::Server);
  const Document other = doc(DocumentTrust::Other, "https://elsewhere.example.net/");
  const Document local = doc(DocumentTrust::Local, "qxrd://localhost/main.html");
  const Document pending = doc(DocumentTrust::Pending);
  struct Case {
    const char* what;
    const Document* current;
    std::string_view view_url;
    ClipboardAsk ask;
    ClipboardVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"read, focused", &server, SERVER, {ClipboardUse::Read, ID, true}, ClipboardVerdict::Allow},
      {"write, focused", &server, SERVER, {ClipboardUse::Write, ID, true}, ClipboardVerdict::Allow},
      {"query, focused", &server, SERVER, {ClipboardUse::Query, ID, true}, ClipboardVerdict::Allow},
      // The focus elsewhere: no read or write, but the permission stands.
      {"read, unfocused", &server, SERVER, {ClipboardUse::Read, ID, false}, ClipboardVerdict::Refuse},
      {"write, unfocused", &server, SERVER, {ClipboardUse::Write, ID, false}, ClipboardVerdict::Refuse},
      {"query, unfocused", &server, SERVER, {ClipboardUse::Query, ID, false}, ClipboardVerdict::Allow},
      // A document that is no longer the window's, or none.
      {"replaced document", &server, SERVER, {ClipboardUse::Read, ID + 1, true}, ClipboardVerdict::Refuse},
      {"no document id", &server, SERVER, {ClipboardUse::Query, 0, true}, ClipboardVerdict::Refuse},
      {"no document", nullptr, SERVER, {ClipboardUse::Read, ID, true}, ClipboardVerdict::Refuse},
      // Not the server's: another site, the application's own pages.
      {"other site", &other, "https://elsewhere.example.net/", {ClipboardUse::Read, ID, true},
       ClipboardVerdict::Refuse},
      {"other site's query", &other, "https://elsewhere.example.net/", {ClipboardUse::Query, ID, true},
       ClipboardVerdict::Refuse},
      {"local page", &local, "qxrd://localhost/main.html", {ClipboardUse::Write, ID, true},
       ClipboardVerdict::Refuse},
      // The view already shows another origin than the document's.
      {"view moved on", &server, "https://elsewhere.example.net/", {ClipboardUse::Read, ID, true},
       ClipboardVerdict::Refuse},
      // Not judged yet: asked again once it is.
      {"pending", &pending, SERVER, {ClipboardUse::Query, ID, true}, ClipboardVerdict::Wait},
      {"pending, replaced", &pending, SERVER, {ClipboardUse::Read, ID + 1, true}, ClipboardVerdict::Refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::clipboard_verdict(c.current, c.view_url, c.ask), c.verdict) << c.what;
}

TEST(PageClipboard, AQueryIsAnsweredWithThePermissionState) {
  EXPECT_EQ(shell::clipboard_permission_state(ClipboardVerdict::Allow), "granted");
  EXPECT_EQ(shell::clipboard_permission_state(ClipboardVerdict::Refuse), "denied");
  // A refused query is an answer, not an error: the page learns "denied".
  EXPECT_EQ(shell::clipboard_refused(ClipboardUse::Query), (ClipboardReply{true, "denied"}));
  EXPECT_FALSE(shell::clipboard_refused(ClipboardUse::Read).ok);
  EXPECT_FALSE(shell::clipboard_refused(ClipboardUse::Write).ok);
}

TEST(PageClipboard, TextIsReadInTheBestFormatTheOwnerOffers) {
  struct Case {
    std::vector<std::string> offered;
    std::optional<std::string_view> target;
  };
  const std::vector<Case> cases = {
      // xterm, xclip: X11's own text formats only.
      {{"TIMESTAMP", "TARGETS", "UTF8_STRING", "STRING"}, "UTF8_STRING"},
      {{"TARGETS", "STRING"}, "STRING"},
      {{"TARGETS", "TEXT"}, "TEXT"},
      {{"TEXT", "COMPOUND_TEXT", "STRING"}, "COMPOUND_TEXT"},
      // Toolkits: the MIME types, UTF-8 first.
      {{"text/plain", "text/plain;charset=utf-8", "UTF8_STRING"}, "text/plain;charset=utf-8"},
      {{"text/plain"}, "text/plain"},
      {{"STRING", "text/plain"}, "text/plain"},
      // No text at all.
      {{"TARGETS", "image/png", "text/html"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::clipboard_text_target(c.offered), c.target) << c.offered.size();
}

TEST(PageClipboard, AReadIsBounded) {
  EXPECT_EQ(shell::clipboard_read_reply("sudo reboot"), (ClipboardReply{true, "sudo reboot"}));
  // No text on the clipboard reads as none, as in a browser.
  EXPECT_EQ(shell::clipboard_read_reply(std::nullopt), (ClipboardReply{true, ""}));
  const std::string largest(shell::CLIPBOARD_TEXT_MAX_BYTES, 'x');
  EXPECT_TRUE(shell::clipboard_read_reply(largest).ok);
  const std::string larger = largest + "x";
  const ClipboardReply refused = shell::clipboard_read_reply(larger);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused, shell::clipboard_too_large());
  EXPECT_FALSE(shell::clipboard_timed_out().ok);
}

// A read on a clock the test moves: what the page was answered, in order.
TEST(PageClipboard, AReadIsAnsweredOnceByTheOwnerOrInTime) {
  using namespace std::chrono_literals;
  constexpr auto LIMIT = std::chrono::milliseconds(shell::CLIPBOARD_READ_TIMEOUT_MS);
  const ClipboardReply text = shell::clipboard_read_reply("ls -la");
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> owner_answers;  // after; else never
    std::chrono::milliseconds waited;
    std::vector<ClipboardReply> replies;
  };
  const Case cases[] = {
      {"the owner's text", 10ms, LIMIT * 2, {text}},
      {"the owner's text at the last moment", LIMIT - 1ms, LIMIT * 2, {text}},
      {"still waiting", std::nullopt, LIMIT - 1ms, {}},
      {"an owner that never answers", std::nullopt, LIMIT, {shell::clipboard_timed_out()}},
      {"an answer after the time-out is dropped", LIMIT + 1ms, LIMIT * 2, {shell::clipboard_timed_out()}},
  };
  for (const Case& c : cases) {
    fakes::FakeClock clock;
    std::vector<ClipboardReply> replies;
    shell::ClipboardRead read(clock, [&](const ClipboardReply& reply) { replies.push_back(reply); });
    if (c.owner_answers) {
      clock.advance(*c.owner_answers);
      read.answer(text);
      read.answer(shell::clipboard_read_reply("again"));
      clock.advance(c.waited - *c.owner_answers);
    } else {
      clock.advance(c.waited);
    }
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

}  // namespace
