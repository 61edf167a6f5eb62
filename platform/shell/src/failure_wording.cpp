/*
 * Builds the addresses and wording of the pages a window shows in place of one it cannot show, and
 * reads back what such a page asks for. Each page builder passes its own fields to finish, which
 * adds the shared ones and has page_address write them as an escaped query under PROBLEM_PATH. The
 * answer comes back as an address under ACTION_PATH, which failure_request takes apart into an
 * action and a token. That token also goes out in the page's address, where shows_failure_token
 * looks for it. Nothing is kept between calls.
 */
#include "shell_backend/failure_wording.hpp"

#include <array>
#include <ctime>
#include <utility>
#include <vector>

#include "shell_backend/bridge_protocol.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

// The windows that show the server's own pages: the connect window, and the
// dashboard window opened at the server's (or the default server's)
// dashboard. A failure there may be a wrong or absent server.
constexpr std::string_view MAIN_LABEL = "main";
constexpr std::string_view DASHBOARD_LABEL = "dashboard";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte but the unreserved ones as %XX: a value that reads back the
// same from any query parser.
std::string escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast a signed char would give a negative index into HEX for bytes from 0x80 up.
    // With it 0xE9 is written %E9: the high half is 14, the digit E, and the low half is 9.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  return out;
}

// A field of an /action address: strictly percent-decoded, and never with
// an encoded NUL.
std::optional<std::string> unescape(std::string_view text) {
  // The raw text can be searched because %00 is the one spelling of an encoded NUL. %2500 passes:
  // it decodes to the three characters %00, not to a NUL.
  if (text.find("%00") != std::string_view::npos) return std::nullopt;
  return url::percent_decode_strict(text);
}

using Fields = std::vector<std::pair<std::string_view, std::string>>;

std::string page_address(const Fields& fields) {
  std::string uri = std::string(APP_SCHEME) + "://" + std::string(APP_HOST) + std::string(PROBLEM_PATH);
  char separator = '?';
  for (const auto& [name, value] : fields) {
    uri += separator;
    uri += name;
    uri += '=';
    uri += escape(value);
    separator = '&';
  }
  return uri;
}

// The fields every page carries after its own: the address it could not
// show, the token, and for the server's windows whether they may change
// server.
FailurePage finish(Fields fields, std::string note, std::string_view label, std::string_view failing_uri,
                   std::string_view token, bool may_change) {
  fields.emplace_back("address", std::string(failing_uri));
  fields.emplace_back("token", std::string(token));
  // The field is left out, not set to 0, where the server may not be changed: in other windows,
  // and on the page for a crash, which passes false.
  if (may_change && (label == MAIN_LABEL || label == DASHBOARD_LABEL)) fields.emplace_back("change", "1");
  return {page_address(fields), std::move(note)};
}

}  // namespace

std::string load_error_text(LoadError kind, std::string_view engine_message) {
  switch (kind) {
    case LoadError::HostNotFound: return "Host not found: no address is known for this server's name.";
    case LoadError::LookupFailed: return "Host not found: the server's name could not be looked up right now.";
    case LoadError::Refused:
      return "Cannot connect: the server refused the connection. Is it running, and are the address and port right?";
    case LoadError::TimedOut: return "Timed out: the server did not answer in time.";
    case LoadError::HostUnreachable: return "Cannot connect: the server cannot be reached from this network.";
    case LoadError::NetworkDown:
      return "No network: this computer is not connected to a network that reaches the server.";
    case LoadError::Proxy: return "The network proxy did not pass the connection on.";
    case LoadError::Closed: return "The connection was closed before the page arrived.";
    case LoadError::Other: break;
  }
  std::string text = "The page could not be loaded: ";
  text += engine_message.empty() ? std::string_view("unknown error") : engine_message;
  if (!text.ends_with('.')) text += '.';
  return text;
}

std::string certificate_problems_text(CertificateProblems problems) {
  namespace p = certificate_problem;
  struct Line {
    CertificateProblems flag;
    std::string_view text;
  };
  static constexpr std::array<Line, 7> lines{{
      {p::UNKNOWN_ISSUER,
       "Unknown issuer: it is not signed by an authority this computer trusts "
       "(a self-signed certificate, for example)."},
      {p::BAD_IDENTITY, "Wrong host name: it was issued for another name than this server's."},
      {p::NOT_ACTIVATED, "Not yet valid: its validity period has not begun."},
      {p::EXPIRED, "Expired: its validity period has ended."},
      {p::REVOKED, "Revoked: its issuer has withdrawn it."},
      {p::INSECURE, "Insecure algorithm: it is signed with an algorithm that is no longer safe."},
      {p::OTHER, "It could not be verified."},
  }};
  std::string out;
  for (const auto& line : lines) {
    // Several flags give several lines, in the table's order whatever the bits' values: EXPIRED
    // with BAD_IDENTITY gives the host name line first.
    if ((problems & line.flag) == 0) continue;
    out += line.text;
    out += '\n';
  }
  // Reached with no flag set, or only flags the table does not know, so the text is never empty.
  if (out.empty()) out = "It could not be verified.\n";
  return out;
}

std::string certificate_time_text(std::optional<std::int64_t> unix_seconds) {
  if (!unix_seconds) return "unknown";
  const auto seconds = static_cast<std::time_t>(*unix_seconds);
  std::tm parts{};
  // Fails when the year does not fit the tm. The conversion is to UTC, which is what makes the
  // literal UTC in the format below true; 0 gives 1970-01-01 00:00:00 UTC.
  if (!gmtime_r(&seconds, &parts)) return "unknown";
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts);
  return length ? std::string(text.data(), length) : std::string("unknown");
}

std::string fingerprint_text(std::optional<std::string_view> hex) {
  if (!hex) return "unknown";
  std::string out;
  // Takes two digits a turn, so a1b2c3 becomes A1:B2:C3, and an odd last digit is left out. Adding
  // to i, and not subtracting from the unsigned size, keeps an empty text from wrapping round; it
  // gives an empty result, where a missing one gives "unknown".
  for (std::size_t i = 0; i + 1 < hex->size(); i += 2) {
    if (!out.empty()) out.push_back(':');
    for (const char c : hex->substr(i, 2)) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

std::string exception_host(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return {};
  return std::string(parsed->hostname());
}

FailurePage load_failure_page(std::string_view label, std::string_view failing_uri, std::string_view reason,
                              std::string_view token) {
  return finish({{"kind", "load"}, {"error", std::string(reason)}}, std::string(reason), label, failing_uri, token,
                true);
}

FailurePage certificate_failure_page(std::string_view label, std::string_view failing_uri,
                                     const CertificateFacts& facts, std::string_view token) {
  return finish({{"kind", "certificate"},
                 {"host", exception_host(failing_uri)},
                 {"problems", certificate_problems_text(facts.problems)},
                 {"subject", facts.subject},
                 {"issuer", facts.issuer},
                 {"from", certificate_time_text(facts.valid_from)},
                 {"until", certificate_time_text(facts.valid_until)},
                 {"sha256", fingerprint_text(facts.sha256_hex)}},
                "its certificate cannot be verified", label, failing_uri, token, true);
}

FailurePage crash_page(std::string_view label, std::string_view failing_uri, std::string_view token) {
  return finish({{"kind", "crashed"}}, "the page stopped working", label, failing_uri, token, false);
}

// Compares scheme, host and path exactly and leaves the query out, so a page counts whatever
// fields it carries. An address that does not parse does not count.
bool is_own_page(std::string_view uri, std::string_view path) {
  auto parsed = url::parse(uri);
  return parsed && parsed->scheme() == APP_SCHEME && parsed->hostname() == APP_HOST && parsed->pathname() == path;
}

bool shows_failure_token(std::string_view uri, std::string_view token) {
  // An empty token is turned away first, or the search would be for a bare token=, which finish
  // puts in every failure page's address. The search is on the undecoded text, so the token has to
  // be made of unreserved characters, which escape leaves unchanged. A token= within the failing
  // address does not match, as its = went out as %3D.
  return !token.empty() && is_own_page(uri, PROBLEM_PATH) &&
         uri.find("token=" + std::string(token)) != std::string_view::npos;
}

std::optional<FailureRequest> failure_request(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed || parsed->scheme() != APP_SCHEME || parsed->hostname() != APP_HOST || parsed->pathname() != ACTION_PATH)
    return std::nullopt;
  std::string_view query = parsed->search();
  if (query.starts_with('?')) query.remove_prefix(1);
  std::optional<std::string> what;
  std::optional<std::string> token;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // With no further & end is npos: the pair above was the whole rest, and the empty view ends
    // the loop.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // Stray separators, as in do=x&&token=y, are passed over.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // A query that does not read as name=value pairs asks for nothing.
    if (equals == std::string_view::npos) return std::nullopt;
    auto name = unescape(pair.substr(0, equals));
    auto value = unescape(pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    // Names other than these two are ignored, though they still have to decode. A repeated name
    // overwrites, so the last one counts.
    if (*name == "do") what = std::move(*value);
    if (*name == "token") token = std::move(*value);
  }
  if (!what || !token) return std::nullopt;
  return FailureRequest{std::move(*what), std::move(*token)};
}

std::string failure_shown_text(std::string_view label, std::string_view failing_uri, std::string_view note) {
  return "window " + std::string(label) + " cannot show " + std::string(failing_uri) + ": " + std::string(note);
}

std::string exception_not_kept_text(std::string_view host, std::string_view reason) {
  return "the trusted certificate for " + std::string(host) + " was not kept: " + std::string(reason);
}

}  // namespace shell
