// Which document may download, open a window, replace a window's top
// document, take the screen or ask for a password.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_backend/page_requests.hpp"

namespace {

using shell::Document;
using shell::DocumentTrust;
using shell::PageOrigin;

// SERVER and SERVER_FRAME differ only in path and so share one origin; FOREIGN and APP_PAGE each
// have another. The tables below rely on this to tell a same-origin frame from a foreign one.
constexpr char SERVER[] = "https://rmm.example.com/dashboard";
constexpr char SERVER_FRAME[] = "https://rmm.example.com/widgets/frame";
constexpr char FOREIGN[] = "https://ads.example.net/frame";
constexpr char APP_PAGE[] = "qxrd://localhost/index.html";

// Derives the origin from the trust: Local gives a Local origin, and Server, Other and Pending all
// give Remote. The rows therefore cannot pair a trust with a contradictory origin.
Document doc(std::string url, DocumentTrust trust) {
  Document d;
  d.id = 7;
  d.url = std::move(url);
  d.origin = trust == DocumentTrust::Local ? PageOrigin::Local : PageOrigin::Remote;
  d.trust = trust;
  return d;
}

// The top document must be trusted as Server or Local before anything else counts: Other, Pending
// and a null document are refused even when the address and referrer would fit. After that the
// question is who asked, which the referrer or a blob's own origin answers.
TEST(PageRequests, DownloadsOnlyFromTheDocumentOrFramesOfItsOrigin) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document pending = doc(SERVER, DocumentTrust::Pending);
  struct Case {
    const char* why;
    // Points at the documents above, which must outlive the table; null stands for a window with
    // no document yet.
    const Document* top;
    bool top_frame_response;
    std::string url;
    // Empty means that no referrer was sent. In the top frame that is accepted for a file of the
    // document's own origin but not for another site's; in a frame it is refused even for the
    // server's own address.
    std::string referrer;
    bool expected;
  };
  // A blob address carries the origin that made it, and that outweighs the referrer: a blob of
  // ads.example.net is refused even with SERVER as referrer. "blob:null/1" and data: addresses
  // name no origin, so there the referrer decides. The port counts too: 8443 is not the default
  // 443 of https.
  const std::vector<Case> cases = {
      {"the server page's own link", &server, true, "https://rmm.example.com/export", SERVER, true},
      {"the server page's link to another site's file", &server, true, "https://cdn.example.org/f.zip", SERVER, true},
      {"a top-frame load the application made", &server, true, "https://rmm.example.com/export", "", true},
      {"a top-frame load naming nobody, another site's file", &server, true, "https://ads.example.net/x.sh", "",
       false},
      {"a foreign frame sends the top to a file", &server, true, "https://ads.example.net/x.sh", FOREIGN, false},
      {"a server frame's attachment", &server, false, "https://rmm.example.com/export", SERVER_FRAME, true},
      {"a foreign frame's attachment", &server, false, "https://ads.example.net/x.sh", FOREIGN, false},
      {"a foreign frame's nested frame on a server address", &server, false, "https://rmm.example.com/export",
       FOREIGN, false},
      {"a frame that sends no referrer", &server, false, "https://rmm.example.com/export", "", false},
      {"the server's blob", &server, false, "blob:https://rmm.example.com/1b2c", SERVER, true},
      {"a foreign frame's blob", &server, false, "blob:https://ads.example.net/1b2c", "", false},
      {"a foreign blob with the server as referrer", &server, false, "blob:https://ads.example.net/1b2c", SERVER,
       false},
      {"a data address from the server page", &server, false, "data:text/csv,a", SERVER, true},
      {"a data address from a foreign frame", &server, false, "data:text/csv,a", FOREIGN, false},
      {"another port is another origin", &server, false, "https://rmm.example.com:8443/x",
       "https://rmm.example.com:8443/page", false},
      {"the application's own page", &app, true, "qxrd://localhost/file", "", true},
      {"the application's page asks by referrer", &app, false, "blob:null/1", APP_PAGE, true},
      {"a foreign top document", &other, true, "https://ads.example.net/x.sh", FOREIGN, false},
      {"a verdict still pending", &pending, true, "https://rmm.example.com/export", SERVER, false},
      {"no document yet", nullptr, true, "https://rmm.example.com/export", SERVER, false},
  };
  for (const Case& c : cases) {
    const shell::DownloadSource source{c.top_frame_response, c.url, c.referrer};
    EXPECT_EQ(shell::may_download(c.top, source), c.expected) << c.why;
  }
}

// Every condition is required at once: a server document, a view still on its origin, a referrer
// of that origin, a gesture, and a gesture not yet used.
TEST(PageRequests, PopUpsOnlyFromTheServerDocumentWithAnInputOfItsOwn) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  struct Case {
    const char* why;
    const Document* top;
    std::string view_url;
    std::string referrer;
    bool gesture;
    bool fresh;
    bool expected;
  };
  // Each refused row breaks one condition, so a failure points at the check that was lost. The
  // foreign top document has a matching view and referrer, which leaves its trust as the reason
  // for the refusal.
  const std::vector<Case> cases = {
      {"the server page on a click", &server, SERVER, SERVER, true, true, true},
      {"a server frame on a click", &server, SERVER, SERVER_FRAME, true, true, true},
      {"a foreign frame on a click", &server, SERVER, FOREIGN, true, true, false},
      {"no referrer", &server, SERVER, "", true, true, false},
      {"no gesture", &server, SERVER, SERVER, false, true, false},
      {"the gesture already opened one", &server, SERVER, SERVER, true, false, false},
      {"a foreign top document", &other, FOREIGN, FOREIGN, true, true, false},
      {"the view shows another origin already", &server, FOREIGN, SERVER, true, true, false},
      {"no document", nullptr, SERVER, SERVER, true, true, false},
  };
  for (const Case& c : cases) {
    const shell::PopupRequest request{c.referrer, c.gesture, c.fresh};
    EXPECT_EQ(shell::may_open_popup(c.top, c.view_url, request), c.expected) << c.why;
  }
}

// A new budget is empty, so nothing may open before the first input.
TEST(PageRequests, OneInputOpensOnePopUp) {
  shell::GestureBudget budget;
  EXPECT_FALSE(budget.take());
  budget.input();
  // Asking whether an input is available does not spend it: the take() that follows still
  // succeeds.
  EXPECT_TRUE(budget.available());
  EXPECT_TRUE(budget.take());
  EXPECT_FALSE(budget.take());
  // Inputs do not add up. Two in a row still pay for a single take(), after which the budget is
  // empty, so a burst of clicks cannot be saved up for several windows.
  budget.input();
  budget.input();
  EXPECT_TRUE(budget.take());
  EXPECT_FALSE(budget.available());
}

// Only a Server document is guarded. It gives way when the referrer has its origin, when the
// target has its origin, or when the target is the application's problem page; otherwise the
// replacement is refused.
TEST(PageRequests, ServerWindowsAreReplacedOnlyAtTheServersWord) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  struct Case {
    const char* why;
    // Null means an empty window and allows the replacement, the opposite of the download, pop-up
    // and screen checks, where a null document is refused.
    const Document* current;
    std::string target;
    std::string referrer;
    bool expected;
  };
  // Target and referrer are alternatives: a foreign referrer may lead to /session/4 on the server,
  // and the server may lead to another site, but a foreign referrer with a foreign target fails.
  // An empty referrer counts as no permission, so the target alone decides.
  const std::vector<Case> cases = {
      {"the server page follows a link away", &server, "https://idp.example.org/login", SERVER, true},
      {"a server frame sends the top away", &server, "https://idp.example.org/login", SERVER_FRAME, true},
      {"a foreign pop-up sends its opener to its page", &server, "https://ads.example.net/fake-login", FOREIGN,
       false},
      {"a foreign frame sends the top to its page", &server, "https://ads.example.net/", FOREIGN, false},
      {"no referrer, another origin", &server, "https://ads.example.net/", "", false},
      {"anyone may send it to the server's own page", &server, "https://rmm.example.com/session/4", FOREIGN, true},
      {"no referrer, the server's own page", &server, "https://rmm.example.com/", "", true},
      {"the application's crash page", &server, "qxrd://localhost/problem.html?kind=crashed", "", true},
      {"a foreign page is not guarded", &other, "https://elsewhere.example/", FOREIGN, true},
      {"the application's pages are not guarded", &app, "https://rmm.example.com/dashboard", "", true},
      {"an empty window", nullptr, "https://ads.example.net/", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::may_replace_top_document(c.current, c.target, c.referrer), c.expected) << c.why;
}

TEST(PageRequests, ScreenAndPasswordsForTheRightPagesOnly) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  const Document pending = doc(SERVER, DocumentTrust::Pending);
  // Server and Local documents both qualify, provided the view still shows their origin. A pending
  // verdict refuses even though the address matches, and so does a server document whose view has
  // moved to FOREIGN.
  EXPECT_TRUE(shell::may_take_screen(&server, SERVER));
  EXPECT_TRUE(shell::may_take_screen(&app, APP_PAGE));
  EXPECT_FALSE(shell::may_take_screen(&other, FOREIGN));
  EXPECT_FALSE(shell::may_take_screen(&pending, SERVER));
  EXPECT_FALSE(shell::may_take_screen(&server, FOREIGN));
  EXPECT_FALSE(shell::may_take_screen(nullptr, SERVER));

  struct Case {
    const char* why;
    std::string view_url;
    std::string asking;
    bool proxy;
    bool expected;
  };
  // Takes no document, so trust plays no part: the asking origin is compared with that of the
  // view's address. An explicit :443 equals the https default, while 8443 or http does not. A
  // proxy is exempt from the comparison, and the application's page is refused although its origin
  // matches.
  const std::vector<Case> cases = {
      {"the top frame's own origin", SERVER, "https://rmm.example.com", false, true},
      {"the origin the top frame loads", "https://rmm.example.com/dashboard", "https://rmm.example.com:443", false,
       true},
      {"a frame of another site", SERVER, "https://ads.example.net", false, false},
      {"another port", SERVER, "https://rmm.example.com:8443", false, false},
      {"another scheme", SERVER, "http://rmm.example.com", false, false},
      {"a proxy", SERVER, "http://proxy.example:3128", true, true},
      {"nothing shown", "", "https://rmm.example.com", false, false},
      {"the application's page", APP_PAGE, "qxrd://localhost", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::may_ask_for_password(c.view_url, c.asking, c.proxy), c.expected) << c.why;
}

// The lines a refusal leaves in the log: tests and administrators look for
// them, and a missing address reads as unknown, not as nothing.
TEST(PageRequests, RefusalLines) {
  // The lines are built while the table is filled, so the loop only compares strings. They are
  // matched whole, and a change of wording has to be made here as well.
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {shell::refused_screen_text("https://ads.example.net/"),
       "refused fullscreen to https://ads.example.net/, a page that is not the server's"},
      {shell::refused_screen_text(""), "refused fullscreen to (unknown), a page that is not the server's"},
      {shell::refused_replacement_text("main", "https://evil.example/", "https://ads.example.net/"),
       "refused to replace the server's page in main with https://evil.example/, asked for by "
       "https://ads.example.net/"},
      {shell::refused_replacement_text("main", "", ""),
       "refused to replace the server's page in main with (unknown), asked for by (nobody named)"},
      {shell::refused_password_text("https://ads.example.net", SERVER),
       "refused a password request from https://ads.example.net inside " + std::string(SERVER)},
      {shell::refused_password_text("", ""), "refused a password request from (unknown) inside (unknown)"},
      {shell::refused_popup_text("https://login.example/", "https://rmm.example.com/"),
       "refused a new window for https://login.example/ asked for by https://rmm.example.com/"},
      {shell::refused_popup_text("", ""), "refused a new window for (none) asked for by (nobody named)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

}  // namespace
