// The page a window shows when its page cannot be shown: what it says comes
// from its address and is shown as text only; its buttons ask for actions
// with the token they were given.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "page_view.hpp"

namespace {

using page_test::PageView;

// Text that would run or add elements if the page used it as markup.
constexpr const char* HOSTILE = "<img src=x onerror=\"document.title='owned'\"><b>bold</b>";

// Percent-encodes the bytes other than letters, digits, '-', '_' and '.', so a value holding '&',
// '=', '#' or a newline stays one field of the query. For example, "a b\n" becomes "a%20b%0A".
std::string escape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative: std::isalnum is undefined for
    // that, and %02X would print 0xC3 as FFFFFFC3.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(ch);
    } else {
      // Room for exactly '%', two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Builds the problem page's URI with the fields as its query, in the order given. Only values are
// escaped, so names must already be fit for a URL. {{"kind", "load"}, {"token", "t"}} gives
// "?kind=load&token=t" after the page's URI; no fields give the bare URI.
std::string address(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string uri(page_test::PROBLEM_PAGE_URI);
  char separator = '?';
  for (const auto& [name, value] : fields) {
    uri += separator + name + "=" + escape(value);
    separator = '&';
  }
  return uri;
}

TEST(ProblemPage, ShowsWhatItIsGivenAsTextOnly) {
  const std::string hostile = HOSTILE;
  // The address carries the markup as well, so it is checked as a source of elements just like the
  // error text.
  const std::string failing = "https://rmm.example.com/dashboard?" + hostile;
  struct Case {
    const char* kind;
    std::vector<std::pair<std::string, std::string>> fields;
    // In the certificate case the newlines of "problems" are absent from the expected text:
    // textContent gives its lines run together.
    std::vector<std::pair<const char*, std::string>> shown;  // element id, text
    std::string described;  // what the focused button is heard with
  } const cases[] = {
      {"load",
       {{"kind", "load"}, {"address", failing}, {"error", hostile}, {"token", "t"}},
       {{"address", failing}, {"reason", hostile}, {"again", "Try again"}},
       "Cannot open the page | " + hostile},
      {"crashed",
       {{"kind", "crashed"}, {"address", failing}, {"token", "t"}},
       {{"heading", "This page stopped working"}, {"address", failing}, {"again", "Reload"}},
       "This page stopped working | The process that showed the page ended unexpectedly. Your work on the server "
       "is not affected."},
      {"certificate",
       {{"kind", "certificate"},
        {"address", failing},
        {"host", hostile},
        {"problems", hostile + "\nExpired: its validity period has ended.\n"},
        {"subject", hostile},
        {"issuer", "CN=Issuer"},
        {"from", "2026-01-01 00:00:00 UTC"},
        {"until", "2027-01-01 00:00:00 UTC"},
        {"sha256", "AB:CD"},
        {"token", "t"}},
       {{"cert-host", hostile},
        {"cert-problems", hostile + "Expired: its validity period has ended."},
        {"cert-subject", hostile},
        {"cert-issuer", "CN=Issuer"},
        {"cert-from", "2026-01-01 00:00:00 UTC"},
        {"cert-until", "2027-01-01 00:00:00 UTC"},
        {"cert-sha256", "AB:CD"},
        {"trust", "Trust this certificate for " + hostile}},
       "The connection is not private | " + hostile + "Expired: its validity period has ended."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new view for each case, so no title, focus or error is left over from the case before.
    PageView page(std::nullopt, address(c.fields));
    for (const auto& [id, text] : c.shown) {
      SCOPED_TRACE(id);
      EXPECT_EQ(page.text(std::string("document.getElementById('") + id + "').textContent"), text);
    }
    // HOSTILE parsed as markup would add one img and one b. The count of 0 also relies on the page
    // using neither element itself.
    EXPECT_EQ(page.eval("document.querySelectorAll('img, b').length"), 0);
    // The title would become "owned" if the image's onerror handler had run.
    EXPECT_NE(page.text("document.title"), "owned");
    EXPECT_EQ(page.focused_id(), "again");
    // aria-describedby is a list of ids separated by spaces. Joining their texts in list order
    // checks both which elements describe the focused button and the order they are heard in.
    EXPECT_EQ(page.text("document.activeElement.getAttribute('aria-describedby').split(' ')"
                        ".map((id) => document.getElementById(id).textContent).join(' | ')"),
              c.described);
    // None of these cases passes a "change" field, so the button stays hidden;
    // ButtonsAskWithTheirToken passes one and expects it shown.
    EXPECT_EQ(page.eval("document.getElementById('change').hidden"), true);
    EXPECT_EQ(page.page_errors(), nlohmann::json::array());
  }
}

TEST(ProblemPage, ButtonsAskWithTheirToken) {
  const std::string token = "0123456789abcdef";
  const std::string action = "qxtest://localhost/action?do=";
  struct Case {
    const char* kind;
    const char* button;
    // The whole list of navigations is compared, so a second request fails the case too; an empty
    // list means the click must ask for nothing.
    std::vector<std::string> expected;
  } const cases[] = {
      {"load", "again", {action + "retry&token=" + token}},
      {"load", "change", {"qxtest://localhost/index.html?change"}},
      {"crashed", "again", {action + "reload&token=" + token}},
      {"certificate", "again", {action + "retry&token=" + token}},
      // "Trust" answers a real press only (below), never a script's click.
      {"certificate", "trust", {}},
      {"certificate", "change", {"qxtest://localhost/index.html?change"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.button);
    // Every kind gets the same fields. The token is all letters and digits, so escape() leaves it
    // unchanged and it can be compared as it stands.
    PageView page(std::nullopt, address({{"kind", c.kind}, {"host", "rmm.example.com"}, {"token", token},
                                         {"change", "1"}}));
    EXPECT_EQ(page.eval("document.getElementById('change').hidden"), false);
    page.click(c.button);
    EXPECT_EQ(page.navigations(), c.expected);
  }
}

// Keys meant for the page before land on this one. "Try again" takes them
// as they come; "Trust" only a press that the user, not a script, made.
TEST(ProblemPage, TrustIgnoresWhatNoUserPressed) {
  const std::string token = "0123456789abcdef";
  PageView page(std::nullopt, address({{"kind", "certificate"}, {"host", "rmm.example.com"}, {"token", token}}));
  // Events a script dispatches, and click(), are not marked as trusted by the engine. Ending on
  // the focused id shows that the button did take the focus, so the missing navigation is not for
  // want of it.
  EXPECT_EQ(page.eval(R"(
      const trust = document.getElementById('trust');
      trust.focus();
      trust.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
      trust.dispatchEvent(new PointerEvent('pointerdown', {button: 0, bubbles: true}));
      trust.click();
      document.activeElement.id)"),
            "trust");
  EXPECT_EQ(page.navigations(), std::vector<std::string>{});

  // The focus has to move first, since the key press goes to whatever holds it. has_value() only
  // tells that the script ran.
  EXPECT_TRUE(page.eval("document.getElementById('again').focus()").has_value());
  page.press_key(GDK_KEY_Return);
  // One press gives one request, which also shows that navigations are recorded in this view and
  // that the empty list above means something.
  EXPECT_EQ(page.navigations(), std::vector<std::string>{"qxtest://localhost/action?do=retry&token=" + token});
  EXPECT_EQ(page.page_errors(), nlohmann::json::array());
}

}  // namespace
