// Links handed to the application from outside: reading them, the default
// label, and the decision against the stored server. Opening what was
// decided, against the fake shell application.

#include <gtest/gtest.h>

#include "links/deep_link.hpp"
#include "links/link_opener.hpp"
#include "logic_fixture.hpp"

namespace {

using links::DeepLink;
using links::OpenRequest;

// Has no explicit port, so it means https on 443. The tables below rely on that: a URL spelled
// with `:443` still matches, and refusal texts name this server without a port.
const std::string SERVER = "https://rmm.example.com";

// One row of the parser table. `why` is printed only when the row fails, and an `expected` of
// nullopt means the whole link must be refused rather than partly read.
struct ParseCase {
  const char* why;
  std::string text;
  std::optional<DeepLink> expected;
};

TEST(DeepLinkParse, Table) {
  // Label and title default to nullopt, not to empty strings, because DeepLink tells the two
  // apart: the row with `&label=&title=` passes only if both come back absent.
  const auto link = [](std::string url, std::optional<std::string> label = std::nullopt,
                       std::optional<std::string> title = std::nullopt) {
    return std::optional<DeepLink>(DeepLink{std::move(url), std::move(label), std::move(title)});
  };
  // The run of `a` alone is MAX_LINK_BYTES long, so with the prefix the text is over the limit
  // whatever that constant is. The link is otherwise well formed, which leaves its size as the one
  // reason to refuse it.
  const std::string over_limit =
      "tolvarine-rd://open?url=https%3A%2F%2Frmm.example.com%2F&title=" + std::string(links::MAX_LINK_BYTES, 'a');
  // Most refusal rows break a single rule and keep the rest valid. `%C2%85` is well-formed UTF-8
  // for U+0085, so it tests the control-character rule, while `%FF` can never occur in UTF-8 and
  // tests the encoding rule. The expected title is written as two literals because `b` and `e` are
  // hex digits and would otherwise be read as part of the `\x9C` escape.
  const ParseCase cases[] = {
      {"all three values, decoded",
       "tolvarine-rd://open?url=https%3A%2F%2Frmm.example.com%2Fsession%2F17&label=rd-17&title=Machine%2017",
       link("https://rmm.example.com/session/17", "rd-17", "Machine 17")},
      {"plus is a space, %2B a plus", "tolvarine-rd://open?url=u&title=A+b%2Bc", link("u", std::nullopt, "A b+c")},
      {"order free, unknown keys ignored", "tolvarine-rd://open?v=2&title=T&url=u", link("u", std::nullopt, "T")},
      {"slash before the query", "tolvarine-rd://open/?url=u", link("u")},
      {"scheme in any case", "Tolvarine-RD://open?url=u", link("u")},
      {"empty label and title are absent", "tolvarine-rd://open?url=u&label=&title=", link("u")},
      {"UTF-8 title", "tolvarine-rd://open?url=u&title=%C3%9Cbersicht", link("u", std::nullopt, "\xC3\x9C" "bersicht")},
      {"another scheme", "qxrd://open?url=u", std::nullopt},
      {"another action", "tolvarine-rd://close?url=u", std::nullopt},
      {"action in another case", "tolvarine-rd://OPEN?url=u", std::nullopt},
      {"no query", "tolvarine-rd://open", std::nullopt},
      {"a path", "tolvarine-rd://open/x?url=u", std::nullopt},
      {"a fragment", "tolvarine-rd://open?url=u#x", std::nullopt},
      {"no url", "tolvarine-rd://open?label=rd-1", std::nullopt},
      {"empty url", "tolvarine-rd://open?url=", std::nullopt},
      {"url twice", "tolvarine-rd://open?url=a&url=b", std::nullopt},
      {"label twice", "tolvarine-rd://open?url=a&label=x&label=y", std::nullopt},
      {"a pair without =", "tolvarine-rd://open?url=a&label", std::nullopt},
      {"an empty pair", "tolvarine-rd://open?url=a&&title=t", std::nullopt},
      {"% without two hex digits", "tolvarine-rd://open?url=a%2", std::nullopt},
      {"% with a non-hex digit", "tolvarine-rd://open?url=a%G0", std::nullopt},
      {"decoded NUL", "tolvarine-rd://open?url=a%00b", std::nullopt},
      {"decoded line break", "tolvarine-rd://open?url=a&title=x%0Ay", std::nullopt},
      {"decoded C1 control", "tolvarine-rd://open?url=a&title=x%C2%85", std::nullopt},
      {"ill-formed UTF-8", "tolvarine-rd://open?url=a&title=%FF", std::nullopt},
      {"raw control character", "tolvarine-rd://open?url=a\tb", std::nullopt},
      {"over 8 KiB", over_limit, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(links::parse_link(c.text), c.expected);
  }
}

// The label comes from the last non-empty path segment, which is not decoded: in `a%20b.c` the `%`
// and the `.` each become a hyphen, giving `a-20b-c`. Hyphens at either end are dropped, so `%%%`
// leaves nothing and falls back to `rd-session`. The last row has 43 characters after `/m/`, of
// which 40 are kept.
TEST(DeepLinkLabels, DefaultLabelTable) {
  const struct {
    const char* path;
    const char* label;
  } cases[] = {
      {"/session/17", "rd-17"},
      {"/machines/web-01/", "rd-web-01"},
      {"/m/a%20b.c", "rd-a-20b-c"},
      {"/m/--x__y--", "rd-x__y"},
      {"/", "rd-session"},
      {"", "rd-session"},
      {"/m/%%%", "rd-session"},
      {"/m/0123456789012345678901234567890123456789abc", "rd-0123456789012345678901234567890123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(links::default_label(c.path), c.label);
  }
}

// Matching ignores case. The fixed names count only as whole labels, so `mainframe` and `rd-main`
// stay free, and `popup` is reserved only when a colon follows it.
TEST(DeepLinkLabels, ReservedLabels) {
  for (const char* label : {"main", "Main", "dashboard", "recent", "popup:1", "POPUP:x"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(links::is_reserved_label(label));
  }
  for (const char* label : {"rd-1", "mainframe", "popup", "rd-main"}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(links::is_reserved_label(label));
  }
}

// Builds a link around `url`, escaping the characters that would otherwise be read as part of the
// link's own syntax. `%` is among them so that a URL with escapes of its own survives one
// decoding: `%20` travels as `%2520`. Other characters, such as the `@` of the userinfo row, pass
// through as they are.
std::string open_link(std::string_view url, std::string_view rest = "") {
  std::string text = "tolvarine-rd://open?url=";
  for (const char c : url) {
    if (c == ':' || c == '/' || c == '?' || c == '&' || c == '=' || c == '#' || c == '%' || c == '+') {
      static constexpr char HEX[] = "0123456789ABCDEF";
      text += '%';
      // High half of the byte first, then the low half: `:` is 0x3A, so the digits are 3 and A and
      // the text gains `%3A`.
      text += HEX[static_cast<unsigned char>(c) >> 4];
      text += HEX[static_cast<unsigned char>(c) & 15];
    } else {
      text += c;
    }
  }
  // Appended unescaped, so callers must start it with `&` and encode its values themselves.
  text += rest;
  return text;
}

// A `server` of nullopt stands for nothing stored. `expected` holds either the window to open or
// the exact text of the refusal.
struct DecideCase {
  const char* why;
  std::string link;
  std::optional<std::string> server;
  std::expected<OpenRequest, std::string> expected;
};

TEST(DeepLinkDecide, Table) {
  using R = std::expected<OpenRequest, std::string>;
  // `std::unexpect` builds the error side in place, while the rows that succeed convert from a
  // plain OpenRequest.
  const auto refused = [](std::string_view text) { return R(std::unexpect, std::string(text)); };
  // Only scheme, host and port are compared, so a stored `/base/` path does not limit which pages
  // may open. The refusal text names the port when it is not the default, and the scheme when that
  // is the difference. The last row has neither a valid link nor a server and expects NOT_VALID,
  // which fixes the order: the link is judged before the server.
  const DecideCase cases[] = {
      {"server page with label and title", open_link(SERVER + "/session/17", "&label=rd-17&title=Machine+17"), SERVER,
       OpenRequest{"rd-17", SERVER + "/session/17", "Machine 17"}},
      {"default label, page title", open_link(SERVER + "/session/17"), SERVER,
       OpenRequest{"rd-17", SERVER + "/session/17", ""}},
      {"stored with a path and a slash", open_link(SERVER + "/s/1", "&label=a"), SERVER + "/base/",
       OpenRequest{"a", SERVER + "/s/1", ""}},
      {"the URL as given, not as parsed", open_link("HTTPS://RMM.example.com:443/s/1", "&label=a"), SERVER,
       OpenRequest{"a", "HTTPS://RMM.example.com:443/s/1", ""}},
      {"another host", open_link("https://evil.example.net/s/1"), SERVER,
       refused("Link not opened: it points to evil.example.net, not to your server rmm.example.com")},
      {"another port", open_link("https://rmm.example.com:8443/s/1"), SERVER,
       refused("Link not opened: it points to rmm.example.com:8443, not to your server rmm.example.com")},
      {"http for an https server", open_link("http://rmm.example.com/s/1"), SERVER,
       refused("Link not opened: it points to http://rmm.example.com, not to your server https://rmm.example.com")},
      {"userinfo to fake the host", open_link("https://rmm.example.com@evil.example.net/"), SERVER,
       refused("Link not opened: it points to evil.example.net, not to your server rmm.example.com")},
      {"javascript:", open_link("javascript:alert(1)"), SERVER, refused(links::NOT_VALID)},
      {"file:", open_link("file:///etc/passwd"), SERVER, refused(links::NOT_VALID)},
      {"the application's own scheme", open_link("qxrd://localhost/index.html"), SERVER, refused(links::NOT_VALID)},
      {"a relative URL", open_link("/session/17"), SERVER, refused(links::NOT_VALID)},
      {"reserved label", open_link(SERVER + "/", "&label=main"), SERVER, refused(links::NOT_VALID)},
      {"pop-up label", open_link(SERVER + "/", "&label=popup:1"), SERVER, refused(links::NOT_VALID)},
      {"label with a space", open_link(SERVER + "/", "&label=rd+1"), SERVER, refused(links::NOT_VALID)},
      {"label too long", open_link(SERVER + "/", "&label=" + std::string(129, 'a')), SERVER,
       refused(links::NOT_VALID)},
      {"malformed link", "tolvarine-rd://open?url=%zz", SERVER, refused(links::NOT_VALID)},
      {"no server stored", open_link(SERVER + "/s/1"), std::nullopt, refused(links::NO_SERVER)},
      {"stored server is no URL", open_link(SERVER + "/s/1"), "rmm.example.com", refused(links::NO_SERVER)},
      {"malformed link without a server", "nonsense", std::nullopt, refused(links::NOT_VALID)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(links::decide(c.link, c.server), c.expected);
  }
}

// Opening what a link asks for, as the running application does.
class LinkOpenerTest : public testing_support::LogicTest {
 protected:
  // Handing over the link may only queue work on the fake application. Running the queue until it
  // is empty, including tasks queued by tasks, lets a test check results as soon as this returns.
  void open(std::string link, std::string token = {}) {
    opener_.open_link(app_, std::move(link), shell::OutsideActivation{std::move(token)});
    app_.run_tasks();
  }
  // Matches whole log entries, so a `present` request must be given with its token in brackets,
  // even an empty one.
  std::size_t count(std::string_view request) const { return app_.request_count(request); }

  // Time stands still unless a test moves it. The opener's clock reads this member at each call,
  // so a change takes effect from the next link on.
  links::LinkClock::time_point now_{};
  // Must stay declared before `opener_`, which is constructed with it. GoogleTest builds a new
  // fixture for each test, so what the memo and the opener remember never carries over.
  settings::KnownServerMemo memo_{settings_};
  links::LinkOpener opener_{settings_, memo_, [this] { return now_; }};
};

TEST_F(LinkOpenerTest, ANewWindowIsOpenedForOutsideWithTheLinksToken) {
  put(settings::SERVER_URL, SERVER);
  open(open_link(SERVER + "/session/17", "&label=rd-17"), "launch_TIME42");
  const auto spec = app_.window("rd-17");
  ASSERT_TRUE(spec.has_value());
  // Creating a window logs no `present` request, so the token has to be looked for in the spec.
  EXPECT_EQ(spec->outside, shell::OutsideActivation{"launch_TIME42"});
}

TEST_F(LinkOpenerTest, AnOpenLabelIsOnlyBroughtForward) {
  put(settings::SERVER_URL, SERVER);
  app_.add_window("rd-17");
  open(open_link(SERVER + "/other", "&label=rd-17"), "t_TIME9");
  EXPECT_EQ(count("present rd-17 [t_TIME9]"), 1U);
  // `focus_window` takes no activation, so using it here would lose the link's token.
  EXPECT_EQ(count("focus rd-17"), 0U);
  // The link's URL was not opened, so it must not be recorded as recent either.
  EXPECT_EQ(stored_recent(), std::nullopt);
  EXPECT_TRUE(app_.notices().empty());
}

TEST_F(LinkOpenerTest, LinksReadTheStoredServerOnceBetweenThem) {
  // A locked keyring: each read would raise the unlock prompt.
  store_.fail_reads_with = store_failure("the collection is locked");
  for (int i = 0; i < 4; ++i) open(open_link(SERVER + "/session/" + std::to_string(i)));
  // The fake counts a read before it fails it, so 1 means the later three links never asked the
  // store, though each still notified the user.
  EXPECT_EQ(store_.reads(), 1U);
  EXPECT_EQ(app_.notices(), std::vector<std::string>(4, std::string(links::SERVER_UNREADABLE)));
  EXPECT_EQ(app_.window_count(), 0U);
}

TEST_F(LinkOpenerTest, AFailedRecentWriteIsNotTriedAgainByLaterLinks) {
  // The server is known; the keyring then refuses writes (its unlock
  // prompt dismissed): the windows open, and no later link writes again,
  // even once the keyring would take it.
  put(settings::SERVER_URL, SERVER);
  open(open_link(SERVER + "/session/1"));
  // Fixes the starting value; without it the last check could not tell a skipped write from one
  // that never worked.
  ASSERT_EQ(stored_recent(), SERVER + "/session/1");
  store_.fail_writes_with = store_failure("dismissed");
  for (int i = 2; i < 5; ++i) open(open_link(SERVER + "/session/" + std::to_string(i)));
  EXPECT_EQ(app_.window_count(), 4U);
  store_.fail_writes_with.reset();
  // Links 1 to 4 have used up the window allowance, so without this step link 9 could be refused
  // for that reason instead.
  now_ += links::LINK_WINDOWS_SPAN;
  open(open_link(SERVER + "/session/9"));
  EXPECT_TRUE(app_.has_window("rd-9"));
  EXPECT_EQ(stored_recent(), SERVER + "/session/1");
}

TEST_F(LinkOpenerTest, NewWindowsFromABurstOfLinksAreBounded) {
  put(settings::SERVER_URL, SERVER);
  const auto link = [](int i) { return open_link(SERVER + "/session/" + std::to_string(i)); };
  // The clock does not move in this loop, so all 30 links fall within one span.
  for (int i = 0; i < 30; ++i) open(link(i));
  EXPECT_EQ(app_.window_count(), links::LINK_WINDOWS_MAX);
  // Told once for the whole burst.
  EXPECT_EQ(app_.notices(), std::vector<std::string>{std::string(links::TOO_MANY)});
  // A link for a window of the burst still brings it forward.
  open(link(0));
  // Bringing an open window forward needs no room in the allowance, which is used up at this
  // point.
  EXPECT_EQ(count("present rd-0 []"), 1U);
  // Once the span has passed, links open windows again.
  now_ += links::LINK_WINDOWS_SPAN;
  open(link(99));
  EXPECT_TRUE(app_.has_window("rd-99"));
}

TEST_F(LinkOpenerTest, OpensTheServersPageAndRecordsIt) {
  put(settings::SERVER_URL, SERVER);
  open(open_link(SERVER + "/session/17", "&title=Machine+17"));

  const auto spec = app_.window("rd-17");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->title, "Machine 17");
  EXPECT_EQ(loaded_url("rd-17"), SERVER + "/session/17");
  EXPECT_EQ(stored_recent(), SERVER + "/session/17");
  EXPECT_TRUE(app_.notices().empty());
}

TEST_F(LinkOpenerTest, RefusalNotifiesShowsMainAndChangesNothing) {
  put(settings::SERVER_URL, SERVER);
  app_.add_window("main");
  // The label is a valid one, so the foreign host is the only ground for refusal.
  open(open_link("https://evil.example.net/x", "&label=rd-1"));

  EXPECT_FALSE(app_.has_window("rd-1"));
  EXPECT_EQ(app_.notices(), std::vector<std::string>{
                                "Link not opened: it points to evil.example.net, not to your server rmm.example.com"});
  EXPECT_EQ(stored_server(), SERVER);
  EXPECT_EQ(stored_recent(), std::nullopt);
  // Kept in a variable because `requests()` returns a copy: calling it separately for `find` and
  // `end` would compare iterators of different vectors.
  const auto requests = app_.requests();
  EXPECT_NE(std::ranges::find(requests, "show main"), requests.end());
  EXPECT_NE(std::ranges::find(requests, "present main []"), requests.end());
  EXPECT_EQ(std::ranges::find(requests, "focus main"), requests.end());
}

}  // namespace

namespace {

// The budget alone, on a clock of its own.
TEST(LinkBudget, OpensAFewPerSpanAndTellsOncePerBurst) {
  using links::LinkBudget;
  using V = LinkBudget::Verdict;
  using std::chrono::seconds;
  const links::LinkClock::time_point t0{};
  struct Step {
    seconds at;
    V verdict;
  };
  // Four windows fit in 30 seconds. Those opened at 0, 1, 2 and 3 fill the span, so second 4 is
  // refused aloud and 5 and 29 quietly. At 30 the first has aged out and one more opens; at 31 and
  // 32 the second and third do the same.
  const Step steps[] = {
      {seconds(0), V::Open},  {seconds(1), V::Open},  {seconds(2), V::Open},
      {seconds(3), V::Open},  {seconds(4), V::Refuse}, {seconds(5), V::RefuseQuietly},
      {seconds(29), V::RefuseQuietly},
      // The first window of the burst is a span old: room for one.
      {seconds(30), V::Open},
      // Told again: a window opened since the last telling.
      {seconds(30), V::Refuse}, {seconds(31), V::Open}, {seconds(31), V::Refuse}, {seconds(31), V::RefuseQuietly},
      {seconds(32), V::Open},
  };
  // One budget serves all steps, so each verdict depends on the rows before it and the order of
  // the table matters.
  LinkBudget budget;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(budget.admit(t0 + step.at), step.verdict);
  }
}

}  // namespace
