// Who may raise a print dialog, and who may read the clipboard.

#include "shell_backend/page_dialogs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using shell::ClipboardAsker;
using shell::Document;
using shell::DocumentTrust;
using shell::PageOrigin;
using shell::PrintDecision;
using shell::PrintSource;

// Calls the shell's rules for print dialogs and the clipboard directly, with no window or engine
// behind them. The print and clipboard rules run through tables, where `why` names the row in a
// failure message. The refusal counter is the one object here that carries state from call to
// call, so its test depends on the number of calls made. The clipboard rows hold pointers to
// documents built by `doc`, which have to outlive the table.
TEST(PageDialogs, APrintDialogShowsForTheWindowTheUserIsInOneAtATime) {
  struct Case {
    const char* why;
    PrintSource source;
    bool active;
    bool open;
    PrintDecision expected;
  };
  const std::vector<Case> cases = {
      {"Ctrl+P", PrintSource::UserKey, true, false, PrintDecision::Show},
      {"the page's print in the window the user is in", PrintSource::Page, true, false, PrintDecision::Show},
      {"the page's print from a window in the background", PrintSource::Page, false, false,
       PrintDecision::Background},
      {"a second dialog from the page", PrintSource::Page, true, true, PrintDecision::AlreadyOpen},
      {"a second dialog from the background", PrintSource::Page, false, true, PrintDecision::AlreadyOpen},
      {"Ctrl+P with a dialog open", PrintSource::UserKey, true, true, PrintDecision::AlreadyOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An open dialog outweighs the background: a page with active false and open true gets
    // AlreadyOpen, not Background.
    EXPECT_EQ(shell::decide_print({.source = c.source, .window_active = c.active, .dialog_open = c.open}),
              c.expected);
  }
}

TEST(PageDialogs, RefusalsNameTheWindowAndWhy) {
  EXPECT_EQ(shell::print_refusal_text("rd-1", PrintDecision::AlreadyOpen), "window rd-1: a print dialog is open already");
  EXPECT_EQ(shell::print_refusal_text("rd-1", PrintDecision::Background),
            "window rd-1: refused a print dialog from a window in the background");
  EXPECT_EQ(shell::print_refusal_text("rd-1", PrintDecision::Background, 100),
            "window rd-1: refused a print dialog from a window in the background (100 times)");
  // Show is no refusal, so there is no text for it.
  EXPECT_EQ(shell::print_refusal_text("rd-1", PrintDecision::Show), "");
}

TEST(PageDialogs, EndlessRefusalsAreLoggedAtEachPowerOfTen) {
  shell::RefusalCount refusals;
  std::vector<std::uint64_t> logged;
  // Each count() adds one refusal and tells whether this one is to be logged, so total() has to be
  // read after it. The last pass, i = 9999, brings the total to 10000, which is why that number
  // still appears.
  for (int i = 0; i < 10000; ++i)
    if (refusals.count()) logged.push_back(refusals.total());
  EXPECT_EQ(logged, (std::vector<std::uint64_t>{1, 10, 100, 1000, 10000}));
}

Document doc(std::string url, DocumentTrust trust) {
  Document d;
  d.id = 7;
  d.url = std::move(url);
  // Pending counts as Remote here, like Server and Other; only Local trust gives a Local origin.
  d.origin = trust == DocumentTrust::Local ? PageOrigin::Local : PageOrigin::Remote;
  d.trust = trust;
  return d;
}

TEST(PageDialogs, OnlyTheServersTopDocumentThatAskedReadsTheClipboard) {
  constexpr char SERVER[] = "https://rmm.example.com/dashboard";
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document pending = doc(SERVER, DocumentTrust::Pending);
  const Document other = doc("https://ads.example.net/", DocumentTrust::Other);
  struct Case {
    const char* why;
    const Document* top;
    const char* shown;
    ClipboardAsker asker;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"the server's page asked", &server, SERVER, ClipboardAsker::TopDocument, true},
      {"nobody known asked in the server's page (a frame)", &server, SERVER, ClipboardAsker::Unknown, false},
      {"the server's page, another site on screen already", &server, "https://ads.example.net/",
       ClipboardAsker::TopDocument, false},
      {"a verdict still pending", &pending, SERVER, ClipboardAsker::TopDocument, false},
      {"another site's page", &other, "https://ads.example.net/", ClipboardAsker::TopDocument, false},
      {"no document known", nullptr, SERVER, ClipboardAsker::TopDocument, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The address on screen is passed apart from the document, because the two can differ: the
    // server's document with another site's address on show is refused, though its trust is
    // Server.
    EXPECT_EQ(shell::may_read_clipboard(c.top, c.shown, c.asker), c.expected);
  }
}

}  // namespace
