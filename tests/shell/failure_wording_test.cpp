// The failure page's words by kind of failure, its address and fields, and
// the reading of the /action address its buttons navigate to.

#include "shell_backend/failure_wording.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::CertificateFacts;
using shell::LoadError;
namespace problem = shell::certificate_problem;

// Only `LoadError::Other` may show the engine's text; each other kind has a fixed sentence. For
// `Other` the function sees to the closing full stop: "Message Corrupt" gains one, "Bad gateway."
// keeps its single one, and an empty text becomes "unknown error".
TEST(FailureWording, EachLoadErrorHasItsOwnWords) {
  struct Case {
    LoadError kind;
    // The engine's own message. The `Closed` row fills it on purpose, to prove that a known kind
    // drops it.
    const char* engine;
    const char* expected;
  };
  const Case cases[] = {
      {LoadError::HostNotFound, "", "Host not found: no address is known for this server's name."},
      {LoadError::LookupFailed, "", "Host not found: the server's name could not be looked up right now."},
      {LoadError::Refused, "",
       "Cannot connect: the server refused the connection. Is it running, and are the address and port right?"},
      {LoadError::TimedOut, "", "Timed out: the server did not answer in time."},
      {LoadError::HostUnreachable, "", "Cannot connect: the server cannot be reached from this network."},
      {LoadError::NetworkDown, "",
       "No network: this computer is not connected to a network that reaches the server."},
      {LoadError::Proxy, "", "The network proxy did not pass the connection on."},
      {LoadError::Closed, "ignored for a known kind", "The connection was closed before the page arrived."},
      // Anything else in the engine's words, as one sentence.
      {LoadError::Other, "Message Corrupt", "The page could not be loaded: Message Corrupt."},
      {LoadError::Other, "Bad gateway.", "The page could not be loaded: Bad gateway."},
      {LoadError::Other, "", "The page could not be loaded: unknown error."},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::load_error_text(c.kind, c.engine), c.expected) << c.engine;
}

// The problems are bits in one mask, so the order in which a row writes them cannot matter:
// `EXPIRED | BAD_IDENTITY` still gives the host name line first. Each line ends with a newline,
// the last one too, and an empty mask reads the same as `OTHER`.
TEST(FailureWording, CertificateProblemsOneLineEachInAFixedOrder) {
  struct Case {
    shell::CertificateProblems problems;
    const char* expected;
  };
  const Case cases[] = {
      {problem::UNKNOWN_ISSUER,
       "Unknown issuer: it is not signed by an authority this computer trusts (a self-signed certificate, for "
       "example).\n"},
      {problem::EXPIRED | problem::BAD_IDENTITY,
       "Wrong host name: it was issued for another name than this server's.\nExpired: its validity period has "
       "ended.\n"},
      {problem::NOT_ACTIVATED | problem::REVOKED | problem::INSECURE,
       "Not yet valid: its validity period has not begun.\nRevoked: its issuer has withdrawn it.\nInsecure "
       "algorithm: it is signed with an algorithm that is no longer safe.\n"},
      {problem::OTHER, "It could not be verified.\n"},
      // The engine refused it without saying why: still a reason on the page.
      {0, "It could not be verified.\n"},
  };
  // The unary plus promotes the mask to at least an int, so that the trace prints a number even if
  // the mask's type is as narrow as a character.
  for (const auto& c : cases) EXPECT_EQ(shell::certificate_problems_text(c.problems), c.expected) << +c.problems;
}

TEST(FailureWording, CertificateTimesAndFingerprint) {
  // Zero is a real moment, the epoch, and must not be taken for a missing time; only `nullopt`
  // reads "unknown".
  EXPECT_EQ(shell::certificate_time_text(0), "1970-01-01 00:00:00 UTC");
  // The last second of 2025: one second more, or any shift to a time zone ahead of UTC, would
  // change the year.
  EXPECT_EQ(shell::certificate_time_text(1767225599), "2025-12-31 23:59:59 UTC");
  EXPECT_EQ(shell::certificate_time_text(std::nullopt), "unknown");
  // Eight hex digits make four upper-case pairs with three colons between them.
  EXPECT_EQ(shell::fingerprint_text("0a1b2cff"), "0A:1B:2C:FF");
  // An empty fingerprint stays empty, unlike an absent one, which reads "unknown".
  EXPECT_EQ(shell::fingerprint_text(""), "");
  EXPECT_EQ(shell::fingerprint_text(std::nullopt), "unknown");
}

TEST(FailureWording, ExceptionHostIsTheParsedHostWithoutPort) {
  // The host comes back in lower case, without port or path, so spellings that differ only in case
  // give the same host.
  EXPECT_EQ(shell::exception_host("https://RD.Example.test:8443/login"), "rd.example.test");
  EXPECT_EQ(shell::exception_host("https://127.0.0.1:9/"), "127.0.0.1");
  // An IPv6 host keeps its brackets; only the port after them goes.
  EXPECT_EQ(shell::exception_host("https://[::1]:9/"), "[::1]");
  // An address that does not parse gives an empty host, not an error, so a caller has to allow for
  // one.
  EXPECT_EQ(shell::exception_host("not an address"), "");
}

TEST(FailureWording, PagesCarryTheirFieldsEscapedAndChangeServerOnlyInTheServersWindows) {
  struct Case {
    const char* why;
    shell::FailurePage page;
    // Compared as a whole, so the order of the fields and their percent escapes are fixed here as
    // well as their values.
    const char* address;
    const char* note;
  };
  // The end of the validity is left unset, which is why the certificate row expects
  // `until=unknown`.
  CertificateFacts facts;
  facts.problems = problem::EXPIRED;
  facts.subject = "CN=rd";
  facts.issuer = "CN=rd";
  facts.valid_from = 0;
  // Passes through two steps on its way to the address: "abcd" becomes "AB:CD", and escaping the
  // colon makes it "AB%3ACD".
  facts.sha256_hex = "abcd";
  const Case cases[] = {
      {"load, main window", shell::load_failure_page("main", "http://127.0.0.1:9/a b", "Timed out.", "tok"),
       "qxrd://localhost/problem.html?kind=load&error=Timed%20out.&address=http%3A%2F%2F127.0.0.1%3A9%2Fa%20b"
       "&token=tok&change=1",
       "Timed out."},
      {"load, dashboard window: no server set up leaves the default's, which may not exist",
       shell::load_failure_page("dashboard", "https://rmm.example.com/dashboard", "Host not found", "tok"),
       "qxrd://localhost/problem.html?kind=load&error=Host%20not%20found"
       "&address=https%3A%2F%2Frmm.example.com%2Fdashboard&token=tok&change=1",
       "Host not found"},
      {"load, another window", shell::load_failure_page("rd-login", "http://h/", "Ünreachable", "tok"),
       "qxrd://localhost/problem.html?kind=load&error=%C3%9Cnreachable&address=http%3A%2F%2Fh%2F&token=tok",
       "Ünreachable"},
      {"certificate", shell::certificate_failure_page("main", "https://127.0.0.1:8443/", facts, "t"),
       "qxrd://localhost/problem.html?kind=certificate&host=127.0.0.1"
       "&problems=Expired%3A%20its%20validity%20period%20has%20ended.%0A&subject=CN%3Drd&issuer=CN%3Drd"
       "&from=1970-01-01%2000%3A00%3A00%20UTC&until=unknown&sha256=AB%3ACD"
       "&address=https%3A%2F%2F127.0.0.1%3A8443%2F&token=t&change=1",
       "its certificate cannot be verified"},
      {"crash: never a change of server", shell::crash_page("main", "http://h/", "t"),
       "qxrd://localhost/problem.html?kind=crashed&address=http%3A%2F%2Fh%2F&token=t", "the page stopped working"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.page.address, c.address) << c.why;
    EXPECT_EQ(c.page.note, c.note) << c.why;
  }
}

TEST(FailureWording, TheShownPageIsKnownByItsToken) {
  const std::string shown = shell::crash_page("main", "http://h/", "00ff").address;
  EXPECT_TRUE(shell::is_own_page(shown, shell::PROBLEM_PATH));
  EXPECT_TRUE(shell::shows_failure_token(shown, "00ff"));
  EXPECT_FALSE(shell::shows_failure_token(shown, "11ee"));
  // An empty token matches nothing here, so a caller that holds no token does not take this page
  // for its own.
  EXPECT_FALSE(shell::shows_failure_token(shown, ""));
  // Another page that carries the same words is not it.
  EXPECT_FALSE(shell::shows_failure_token("http://localhost/problem.html?token=00ff", "00ff"));
  // Scheme, host and token are right; the path alone rules this one out.
  EXPECT_FALSE(shell::shows_failure_token("qxrd://localhost/index.html?token=00ff", "00ff"));
}

// Two separate questions: whether the address is the action page, and whether it carries a usable
// request. A request needs both fields, in either order; values are unescaped (`tr%75st` is
// "trust"), while empty and extra fields are skipped. A broken escape such as `%zz` voids the
// request, yet the address still counts as an action.
TEST(FailureWording, ActionAddressesAndWhatTheyAsk) {
  struct Case {
    const char* uri;
    bool is_action;
    // Set together with `token` or not at all: the loop tests only this one before it reads both.
    std::optional<std::string> what;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"qxrd://localhost/action?do=retry&token=ab12", true, "retry", "ab12"},
      {"qxrd://localhost/action?token=ab12&do=tr%75st", true, "trust", "ab12"},
      {"qxrd://localhost/action?do=retry&&token=ab12&extra=1", true, "retry", "ab12"},
      {"qxrd://localhost/action?do=retry", true, std::nullopt, std::nullopt},
      {"qxrd://localhost/action?do=retry&token", true, std::nullopt, std::nullopt},
      {"qxrd://localhost/action?do=retry&token=%zz", true, std::nullopt, std::nullopt},
      {"qxrd://localhost/action", true, std::nullopt, std::nullopt},
      {"qxrd://localhost/problem.html?do=retry&token=ab12", false, std::nullopt, std::nullopt},
      {"http://localhost/action?do=retry&token=ab12", false, std::nullopt, std::nullopt},
      {"qxrd://elsewhere/action?do=retry&token=ab12", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_own_page(c.uri, shell::ACTION_PATH), c.is_action) << c.uri;
    const auto asked = shell::failure_request(c.uri);
    EXPECT_EQ(asked.has_value(), c.what.has_value()) << c.uri;
    // A failed `EXPECT_EQ` does not stop the test, so this guard keeps a mismatch from
    // dereferencing an empty optional.
    if (asked && c.what) {
      EXPECT_EQ(asked->what, *c.what) << c.uri;
      EXPECT_EQ(asked->token, *c.token) << c.uri;
    }
  }
}

}  // namespace
