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

// SERVER and SERVER_FRAME differ only in their path, so they share one origin. FOREIGN differs in
// its host, which makes it another origin, and APP_PAGE has a scheme of its own.
constexpr char SERVER[] = "https://rmm.example.com/dashboard";
constexpr char SERVER_FRAME[] = "https://rmm.example.com/widgets/frame";
constexpr char FOREIGN[] = "https://ads.example.net/frame";
constexpr char APP_PAGE[] = "qxrd://localhost/index.html";

// The origin follows from the trust: only Local gives PageOrigin::Local, so Server, Other and
// Pending documents are all Remote. The id is fixed at 7, so two documents made here count as the
// same one wherever the id is the key; a test that needs a second document sets another id by
// hand.
Document doc(std::string url, DocumentTrust trust) {
  Document d;
  d.id = 7;
  d.url = std::move(url);
  d.origin = trust == DocumentTrust::Local ? PageOrigin::Local : PageOrigin::Remote;
  d.trust = trust;
  return d;
}

using shell::Asker;
using shell::NavigationKind;
using shell::RequestEvidence;
using shell::Verdict;

// Same scheme, host and port as SERVER, so a request for it is for the server's own file.
// FOREIGN_FILE shares none of the host.
constexpr char SERVER_FILE[] = "https://rmm.example.com/api/files/agent.exe";
constexpr char FOREIGN_FILE[] = "https://ads.example.net/x.sh";
// Another host of the same site: still another origin.
constexpr char SAME_SITE_FILE[] = "https://cdn.example.com/x.sh";

// The asker keeps its default values, so the verdict has to come from the kind of navigation, the
// gesture and the address alone.
RequestEvidence unknown(NavigationKind kind, bool gesture, const char* url) {
  return RequestEvidence{.asker = {}, .navigation = kind, .user_gesture = gesture, .response_url = url};
}

// The gesture is off and the kind is Other, so neither can earn an Allow: what decides is the
// trust of the asking document. Designated initializers must follow the order in which the members
// are declared.
RequestEvidence from_document(const char* asking, DocumentTrust trust, const char* url) {
  return RequestEvidence{.asker = {.kind = Asker::Kind::Document, .url = asking, .trust = trust},
                         .navigation = NavigationKind::Other,
                         .user_gesture = false,
                         .response_url = url};
}

// It has no gesture and names a foreign file, so an Allow for it can only come from the asker
// being the user.
const RequestEvidence BY_USER{.asker = {.kind = Asker::Kind::User}, .response_url = FOREIGN_FILE};

// Checks the verdict on a single request, with nothing spent by an earlier one. What a second
// request gets is left to the next test.
TEST(PageRequests, AFirstDownloadByWhoAskedOrTheBrowsersRules) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document pending = doc(SERVER, DocumentTrust::Pending);
  // The top document is a pointer so that a row can pass nullptr for a window without a document.
  // The rows point at the locals above, which outlive the table.
  struct Case {
    const char* why;
    const Document* top;
    bool input;  // the user clicked in the window before
    RequestEvidence evidence;
    Verdict expected;
  };
  using enum NavigationKind;
  // Many rows differ from a neighbour in one value, which shows what that value decides. A gesture
  // on a link to FOREIGN_FILE is allowed after an input and refused without one; with the input
  // but no gesture, SERVER_FILE passes while FOREIGN_FILE does not. Once the asker is known, its
  // trust outweighs the address: a server document may fetch a foreign file, and a foreign
  // document may not fetch the server's.
  const std::vector<Case> cases = {
      {"a click on the server's link to its own file", &server, true, unknown(Link, true, SERVER_FILE),
       Verdict::Allow},
      {"a click on the server's link to another site's file", &server, true, unknown(Link, true, FOREIGN_FILE),
       Verdict::Allow},
      {"the server's own file a moment after the click", &server, true, unknown(Link, false, SERVER_FILE),
       Verdict::Allow},
      {"the server's own file with no input at all", &server, false, unknown(Other, false, SERVER_FILE),
       Verdict::Allow},
      {"the server's own blob", &server, false, unknown(Link, false, "blob:https://rmm.example.com/1b2c"),
       Verdict::Allow},
      {"the engine's gesture without an input in the window", &server, false, unknown(Link, true, FOREIGN_FILE),
       Verdict::Refuse},
      {"a frame's first response as an attachment", &server, true, unknown(Other, false, FOREIGN_FILE),
       Verdict::Refuse},
      {"a same-site frame's attachment", &server, true, unknown(Other, false, SAME_SITE_FILE), Verdict::Refuse},
      {"a frame's step back in its history re-sends its first request", &server, true,
       unknown(BackForward, true, FOREIGN_FILE), Verdict::Refuse},
      {"a reload vouches for no click", &server, true, unknown(Reload, true, FOREIGN_FILE), Verdict::Refuse},
      {"a foreign blob", &server, false, unknown(Link, false, "blob:https://ads.example.net/1b2c"),
       Verdict::Refuse},
      {"a data address without a click", &server, false, unknown(Link, false, "data:text/csv,a"), Verdict::Refuse},
      {"another port is another origin", &server, false, unknown(Other, false, "https://rmm.example.com:8443/x"),
       Verdict::Refuse},
      {"a known server document", &server, false, from_document(SERVER_FRAME, DocumentTrust::Server, FOREIGN_FILE),
       Verdict::Allow},
      {"a known foreign document, even on the server's address", &server, true,
       from_document(FOREIGN, DocumentTrust::Other, SERVER_FILE), Verdict::Refuse},
      {"the application's own page", &app, false, unknown(Other, false, "qxrd://localhost/file"), Verdict::Allow},
      {"a foreign top document, even with a click", &other, true, unknown(Link, true, FOREIGN_FILE),
       Verdict::Refuse},
      {"a verdict still pending", &pending, true, unknown(Link, true, SERVER_FILE), Verdict::Refuse},
      {"no document yet", nullptr, true, unknown(Link, true, SERVER_FILE), Verdict::Refuse},
      {"the user's own button", &other, false, BY_USER, Verdict::Allow},
  };
  for (const Case& c : cases) {
    // A new object for each row, because an allowed download uses up what the next one could rely
    // on. With a shared one, a second quiet download of the server's own file would get Ask
    // instead of Allow.
    shell::PageAsks asks;
    if (c.input) asks.input();
    EXPECT_EQ(asks.download(c.top, c.evidence), c.expected) << c.why;
  }
}

// One PageAsks is carried through the whole test, so each step depends on those before it. Moving
// or removing a line changes the verdicts that follow.
TEST(PageRequests, OneDownloadPerInputAndSeveralWithoutOneAskOnce) {
  // Not const, because the id is changed further down to make it stand for another document.
  Document server = doc(SERVER, DocumentTrust::Server);
  const RequestEvidence clicked_foreign = unknown(NavigationKind::Link, true, FOREIGN_FILE);
  const RequestEvidence quiet_own = unknown(NavigationKind::Other, false, SERVER_FILE);
  shell::PageAsks asks;

  // This one input pays for one foreign download. The same evidence a second time still claims a
  // gesture, yet is refused.
  asks.input();
  EXPECT_EQ(asks.download(&server, clicked_foreign), Verdict::Allow);
  EXPECT_EQ(asks.download(&server, clicked_foreign), Verdict::Refuse) << "the click was spent";

  // The server's own files: one without asking, then the user decides.
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow);
  // The foreign download paid for by the click did not count against the server's own files: the
  // first quiet one still passed just above, and only the second has to ask.
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Ask);
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Ask) << "still unanswered";
  // The answer is stored under document id 7. From here on the quiet downloads of that document
  // pass without a question.
  asks.several_downloads(server.id, true);
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow);
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow);
  // A foreign file is not the server's, whatever the answer.
  EXPECT_EQ(asks.download(&server, unknown(NavigationKind::Other, false, FOREIGN_FILE)), Verdict::Refuse);

  // An input starts the count again.
  asks.input();
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow);
  // This is the second download since the input, which would be Ask without an answer. The input
  // resets the count but leaves the user's answer in place.
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow) << "answered for this document";

  // The answer was for that document only; the next one asks again.
  server.id = 8;
  // Only the id has changed, not the address. The result is Ask and not Allow because the count of
  // downloads since the last input runs on across documents, so a new document does not bring a
  // free download with it.
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Ask);
  // A no is remembered as well: the next request gets Refuse where it got Ask before, so the user
  // is not asked twice.
  asks.several_downloads(server.id, false);
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Refuse);
  asks.input();
  // Even after a no, an input gives back one download of the server's own file. The one after it
  // is refused at once, without a new question.
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Allow) << "the first after an input";
  EXPECT_EQ(asks.download(&server, quiet_own), Verdict::Refuse) << "blocked stands";
}

// A pop-up needs a gesture, an input in the window, a server document on top and a view that still
// shows the server's origin; the table takes these away one at a time. The second part runs on one
// PageAsks to show how inputs are spent.
TEST(PageRequests, PopUpsOnAnInputInTheServersWindowOnePerInput) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const RequestEvidence clicked = unknown(NavigationKind::Other, true, "https://rmm.example.com/chat");
  struct Case {
    const char* why;
    const Document* top;
    // The address the view shows, given apart from the document because the two can disagree. A
    // server document under a view that already shows FOREIGN is refused.
    std::string view_url;
    bool input;
    RequestEvidence evidence;
    Verdict expected;
  };
  // Unlike with a download, the address asked for does not decide here: a click may open another
  // site's page, while without a gesture even SERVER itself is refused. The user's own button
  // passes with no document, no view address and no input.
  const std::vector<Case> cases = {
      {"a click in the server's window", &server, SERVER, true, clicked, Verdict::Allow},
      {"another site's address from a click", &server, SERVER, true,
       unknown(NavigationKind::Other, true, "https://idp.example.org/login"), Verdict::Allow},
      {"no gesture", &server, SERVER, true, unknown(NavigationKind::Other, false, SERVER), Verdict::Refuse},
      {"no input in the window", &server, SERVER, false, clicked, Verdict::Refuse},
      {"a known foreign document", &server, SERVER, true,
       RequestEvidence{.asker = {.kind = Asker::Kind::Document, .url = FOREIGN, .trust = DocumentTrust::Other},
                       .user_gesture = true},
       Verdict::Refuse},
      {"a foreign top document", &other, FOREIGN, true, clicked, Verdict::Refuse},
      {"the view shows another origin already", &server, FOREIGN, true, clicked, Verdict::Refuse},
      {"no document", nullptr, SERVER, true, clicked, Verdict::Refuse},
      {"the user's own button", nullptr, "", false, BY_USER, Verdict::Allow},
  };
  for (const Case& c : cases) {
    // A new object for each row, since an allowed pop-up spends the input.
    shell::PageAsks asks;
    if (c.input) asks.input();
    EXPECT_EQ(asks.popup(c.top, c.view_url, c.evidence), c.expected) << c.why;
  }

  shell::PageAsks asks;
  asks.input();
  EXPECT_EQ(asks.popup(&server, SERVER, clicked), Verdict::Allow);
  EXPECT_EQ(asks.popup(&server, SERVER, clicked), Verdict::Refuse) << "one input, one window";
  // Inputs do not add up: two in a row still pay for one window, so the first pop-up after them is
  // allowed and the second refused.
  asks.input();
  asks.input();
  EXPECT_EQ(asks.popup(&server, SERVER, clicked), Verdict::Allow);
  EXPECT_EQ(asks.popup(&server, SERVER, clicked), Verdict::Refuse);
}

// The rule tested here keeps no state: the verdict follows from the current document, the target
// and the evidence passed in. Gathering that evidence is the job of ReplacementWatch, tested next.
TEST(PageRequests, ServerWindowsAreReplacedOnlyAtTheServersWord) {
  using shell::ReplacementEvidence;
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  // No flag is set, which means nobody but the server's page could have asked. Within this test
  // the name hides the helper function unknown.
  const ReplacementEvidence unknown{};
  const ReplacementEvidence framed{.foreign_frame = true};
  const ReplacementEvidence popup{.foreign_popup = true};
  struct Case {
    const char* why;
    const Document* current;
    std::string target;
    ReplacementEvidence evidence;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"nothing of another site in the window: the server's page asked", &server,
       "https://idp.example.org/login", unknown, true},
      {"a frame of another site could have asked", &server, "https://ads.example.net/", framed, false},
      {"a pop-up's page of another site could have asked", &server, "https://ads.example.net/fake-login", popup,
       false},
      {"the application's load", &server, "https://idp.example.org/login",
       {.app_asked = true, .foreign_frame = true, .foreign_popup = true}, true},
      {"a step in the window's history", &server, "https://idp.example.org/login",
       {.history_step = true, .foreign_frame = true}, true},
      {"anyone may send it to the server's own page", &server, "https://rmm.example.com/session/4", framed, true},
      {"a look-alike origin", &server, "https://rmm.example.com.evil.net/", popup, false},
      {"the application's crash page", &server, "qxrd://localhost/problem.html?kind=crashed", framed, true},
      {"a foreign page is not guarded", &other, "https://elsewhere.example/", framed, true},
      {"the application's pages are not guarded", &app, "https://rmm.example.com/dashboard", popup, true},
      {"an empty window", nullptr, "https://ads.example.net/", framed, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::may_replace_top_document(c.current, c.target, c.evidence), c.expected) << c.why;
}

// What a window keeps to tell who could have asked for its next top
// document.
TEST(PageRequests, TheReplacementWatchTellsWhoElseCouldHaveAsked) {
  Document server = doc(SERVER, DocumentTrust::Server);
  const std::string IDP = "https://idp.example.org/login";
  shell::ReplacementWatch watch;
  // Called without arguments it asks about the IDP address as one found in the window's history.
  // The address is written out again because a default argument cannot use a local variable such
  // as IDP.
  auto evidence = [&](std::string_view target = "https://idp.example.org/login", bool in_history = true) {
    return watch.evidence(&server, target, in_history);
  };
  EXPECT_FALSE(evidence().foreign_frame || evidence().foreign_popup || evidence().history_step);

  // A frame of another site counts for its top document only (a document
  // back from the cache keeps its id, and its frames).
  watch.foreign_frame(server.id);
  // The frame was recorded under id 7. The document with id 8 below has the same address and is
  // still not affected.
  EXPECT_TRUE(evidence().foreign_frame);
  Document next = doc(SERVER, DocumentTrust::Server);
  next.id = 8;
  EXPECT_FALSE(watch.evidence(&next, IDP, false).foreign_frame);
  watch.committed();
  // A commit does not clear the frame, unlike a history step or the application's load, because
  // the mark belongs to the document's id and that document may be shown again.
  EXPECT_TRUE(evidence().foreign_frame);

  // A step in history, for the address it steps to; a redirect or a later
  // navigation of the same address (a frame's) is no step.
  watch.navigation(IDP, NavigationKind::BackForward, false);
  // The step counts only if the address matches, the address is in the window's history and the
  // navigation was not a redirect. The checks that follow drop these conditions one by one.
  EXPECT_TRUE(evidence().history_step);
  EXPECT_FALSE(evidence("https://idp.example.org/other").history_step);
  EXPECT_FALSE(evidence(IDP, false).history_step) << "a frame's own step back to an address the window never showed";
  // A later navigation to the same address replaces what was remembered, so the earlier step no
  // longer vouches for it.
  watch.navigation(IDP, NavigationKind::Other, false);
  EXPECT_FALSE(evidence().history_step);
  // The last argument marks a redirect. A redirect does not count as a step, even when its kind is
  // BackForward.
  watch.navigation(IDP, NavigationKind::BackForward, true);
  EXPECT_FALSE(evidence().history_step);
  watch.navigation(IDP, NavigationKind::BackForward, false);
  watch.committed();
  EXPECT_FALSE(evidence().history_step) << "good until the next document";

  // The application's load, for its address and where its server
  // redirects it, until a document commits.
  watch.app_load(IDP);
  EXPECT_TRUE(evidence().app_asked);
  EXPECT_FALSE(evidence("https://ads.example.net/").app_asked);
  // The first navigation matches the address of the load, and the redirect right after it carries
  // the application's word on to the sign-in address.
  watch.navigation(IDP, NavigationKind::Other, false);
  watch.navigation("https://idp.example.org/sign-in", NavigationKind::Other, true);
  EXPECT_TRUE(evidence("https://idp.example.org/sign-in").app_asked);
  watch.committed();
  EXPECT_FALSE(evidence().app_asked);
  // A navigation in between (a frame's) ends the chain; so does one that
  // comes first.
  watch.app_load(IDP);
  watch.navigation(IDP, NavigationKind::Other, false);
  // This is a new navigation and not a redirect, so it ends the chain begun by the load. The
  // redirect after it then belongs to ads.example.net and must not pass as asked for by the
  // application.
  watch.navigation("https://ads.example.net/", NavigationKind::Other, false);
  watch.navigation("https://ads.example.net/next", NavigationKind::Other, true);
  EXPECT_FALSE(evidence("https://ads.example.net/next").app_asked);
  watch.app_load(IDP);
  // Here the foreign navigation comes before the one the application asked for. It must not be
  // taken for the load just because it is the first to arrive.
  watch.navigation("https://ads.example.net/", NavigationKind::Other, false);
  watch.navigation(IDP, NavigationKind::Other, false);
  EXPECT_FALSE(evidence("https://ads.example.net/").app_asked);
  watch.committed();

  // A pop-up that showed a page of another site counts while it is open,
  // back on the server's origin too, and after it closed until the next
  // document: what it asked for before it closed may still be on its way.
  shell::ReplacementWatch opener;
  // The result says whether this call newly counted the pop-up as foreign. A page on the server's
  // origin counts nothing.
  EXPECT_FALSE(opener.popup_page("popup-1", false));
  EXPECT_FALSE(opener.outsiders(&server).foreign_popup);
  EXPECT_TRUE(opener.popup_page("popup-1", true));
  EXPECT_FALSE(opener.popup_page("popup-1", true)) << "counted once";
  EXPECT_TRUE(opener.popup_page("popup-2", true));
  // Being back on the server's origin gives false, since nothing new was counted, but it does not
  // take the mark away: foreign_popup stays set below.
  EXPECT_FALSE(opener.popup_page("popup-1", false));
  EXPECT_TRUE(opener.outsiders(&server).foreign_popup);
  opener.popup_closed("popup-1");
  // The commit clears what the closed popup-1 left behind, but popup-2 is open and keeps the flag
  // set.
  opener.committed();
  EXPECT_TRUE(opener.outsiders(&server).foreign_popup) << "popup-2 is still open";
  opener.popup_closed("popup-2");
  // No pop-up is open any more, yet the flag holds until the commit below. Both have to happen,
  // the close first and then a commit.
  EXPECT_TRUE(opener.outsiders(&server).foreign_popup);
  opener.committed();
  EXPECT_FALSE(opener.outsiders(&server).foreign_popup);
  // Closing a pop-up that was never counted must not start the wait for the next document, or the
  // server's page would be held to account for a harmless window.
  opener.popup_closed("popup-3");
  EXPECT_FALSE(opener.outsiders(&server).foreign_popup) << "a pop-up that never left the server's origin";
}

TEST(PageRequests, ScreenAndPasswordsForTheRightPagesOnly) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const Document app = doc(APP_PAGE, DocumentTrust::Local);
  const Document pending = doc(SERVER, DocumentTrust::Pending);
  // Both the document's trust and the address in the view must fit. A pending document is refused
  // on the server's own address, and a server document is refused under a foreign one.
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
  // Origins are compared by scheme, host and port, where a missing port means the default: ":443"
  // matches SERVER, ":8443" does not. A proxy is exempt, as its address never matches the page.
  // The application's page is refused even for its own origin, although it may take the screen.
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
  struct Case {
    std::string line;
    std::string expected;
  };
  // With both flags set the two reasons are joined by "or"; with none the line says that who asked
  // is not known. An empty address reads "(unknown)", except in the pop-up line, where it reads
  // "(none)".
  const std::vector<Case> cases = {
      {shell::refused_screen_text("https://ads.example.net/"),
       "refused fullscreen to https://ads.example.net/, a page that is not the server's"},
      {shell::refused_screen_text(""), "refused fullscreen to (unknown), a page that is not the server's"},
      {shell::refused_replacement_text("main", "https://evil.example/", {.foreign_frame = true}),
       "refused to replace the server's page in main with https://evil.example/: a frame of another site could "
       "have asked"},
      {shell::refused_replacement_text("main", "", {.foreign_frame = true, .foreign_popup = true}),
       "refused to replace the server's page in main with (unknown): a frame of another site or a pop-up's page "
       "of another site could have asked"},
      {shell::refused_replacement_text("main", "https://evil.example/", {}),
       "refused to replace the server's page in main with https://evil.example/: who asked is not known"},
      {shell::refused_password_text("https://ads.example.net", SERVER),
       "refused a password request from https://ads.example.net inside " + std::string(SERVER)},
      {shell::refused_password_text("", ""), "refused a password request from (unknown) inside (unknown)"},
      {shell::refused_popup_text("main", "https://login.example/"),
       "refused a new window for https://login.example/ from window main"},
      {shell::refused_popup_text("main", ""), "refused a new window for (none) from window main"},
      {shell::refused_download_text("rd-1", "https://ads.example.net/x.sh"),
       "refused a download of https://ads.example.net/x.sh in window rd-1"},
  };
  // No extra message is needed here: a failed comparison prints both strings.
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

// Addresses in lines and notices are a page's to make as long as it likes.
TEST(PageRequests, AddressesAreCutAndHostsNamed) {
  // The prefix has 24 characters, so the whole address has 200024, the number expected in the cut
  // text below.
  const std::string long_url = "https://ads.example.net/" + std::string(200000, 'a');
  const std::string cut = shell::cut_address(long_url);
  // The note gives the length of the whole address, not of the part left out.
  EXPECT_EQ(cut, long_url.substr(0, shell::ADDRESS_KEPT) + "... (200024 characters)");
  EXPECT_EQ(shell::cut_address(SERVER), SERVER);
  // Never half a character.
  const std::string wide = std::string(shell::ADDRESS_KEPT - 1, 'a') + "\xc3\xa9tail";
  // The two bytes of the last kept character fall on both sides of the limit. The cut drops the
  // character whole, leaving ADDRESS_KEPT - 1 letters, so the next byte is already the first dot
  // of the "..." that follows.
  EXPECT_EQ(shell::cut_address(wide).substr(0, shell::ADDRESS_KEPT), std::string(shell::ADDRESS_KEPT - 1, 'a') + ".");
  // The last line holds two long addresses and must stay under the same bound, so each address has
  // to be cut by itself.
  for (const std::string& line :
       {shell::refused_popup_text("main", long_url), shell::refused_download_text("main", long_url),
        shell::refused_replacement_text("main", long_url, {.foreign_popup = true}),
        shell::refused_screen_text(long_url),
        shell::refused_password_text(long_url, long_url)})
    EXPECT_LT(line.size(), 400U) << line.substr(0, 60);

  struct Case {
    std::string url;
    std::string host;
  };
  // A port that is not the default stays in the name, since it makes another origin. A blob
  // address is named after the host inside it, and a data address has no host, so it gets a
  // description instead.
  const std::vector<Case> cases = {
      {SERVER, "rmm.example.com"},
      {"https://rmm.example.com:8443/x", "rmm.example.com:8443"},
      {"blob:https://ads.example.net/1b2c", "ads.example.net"},
      {"data:text/csv,a", "a data: address"},
      {"", "(unknown)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::host_of(c.url), c.host) << c.url;

  // A count of one is written as "a download" without a number; from two on, the number and the
  // plural are used.
  EXPECT_EQ(shell::blocked_download_text("ads.example.net", 1), "Blocked a download from ads.example.net");
  EXPECT_EQ(shell::blocked_download_text("ads.example.net", 3), "Blocked 3 downloads from ads.example.net");
  EXPECT_EQ(shell::blocked_popup_text("rmm.example.com", 2), "Blocked 2 new windows from rmm.example.com");
  EXPECT_EQ(shell::blocked_page_text("ads.example.net", 1),
            "Blocked a page of ads.example.net from taking this window's place");
  EXPECT_EQ(shell::blocked_page_text("ads.example.net", 2),
            "Blocked 2 pages of ads.example.net from taking this window's place");
  // The button says which page it opens, for a screen reader too.
  EXPECT_EQ(shell::open_page_name("ads.example.net"), "Open the blocked page of ads.example.net in this window");
}

}  // namespace
