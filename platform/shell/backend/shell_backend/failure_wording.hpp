#pragma once
// What a window's failure page says, and where it is: the application's
// /problem.html with the details in its query, and the /action address its
// buttons navigate to. The backend tells why a load failed (`LoadError`,
// `CertificateFacts`) from its engine's errors; the words and the fields are
// decided here, the same for every platform.
//
// Pure functions, safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view PROBLEM_PATH = "/problem.html";
inline constexpr std::string_view ACTION_PATH = "/action";

// Why a top-level load failed, for the errors a user meets when a server is
// out of reach.
enum class LoadError : std::uint8_t {
  HostNotFound,     // no address is known for the name
  LookupFailed,     // the name could not be looked up right now
  Refused,          // nothing listens at the address and port
  TimedOut,         // the server did not answer in time
  HostUnreachable,  // no route to the server
  NetworkDown,      // no network that reaches it
  Proxy,            // the proxy did not pass the connection on
  Closed,           // the connection ended before the page arrived
  Other,            // anything else: told in the engine's own words
};

// The failure page's reason for a load that failed with `kind`;
// `engine_message` (may be empty) is used for LoadError::Other only.
[[nodiscard]] std::string load_error_text(LoadError kind, std::string_view engine_message);

// What is wrong with a server's certificate: any of these, or'ed.
using CertificateProblems = std::uint8_t;
namespace certificate_problem {
inline constexpr CertificateProblems UNKNOWN_ISSUER = 1U << 0;
inline constexpr CertificateProblems BAD_IDENTITY = 1U << 1;
inline constexpr CertificateProblems NOT_ACTIVATED = 1U << 2;
inline constexpr CertificateProblems EXPIRED = 1U << 3;
inline constexpr CertificateProblems REVOKED = 1U << 4;
inline constexpr CertificateProblems INSECURE = 1U << 5;
inline constexpr CertificateProblems OTHER = 1U << 6;
}  // namespace certificate_problem

// One line (each ending in "\n") per problem, in a fixed order; a
// certificate with no known problem "could not be verified".
[[nodiscard]] std::string certificate_problems_text(CertificateProblems problems);

// A certificate's validity bound as the page shows it ("2026-01-31 12:00:00
// UTC"); "unknown" without one.
[[nodiscard]] std::string certificate_time_text(std::optional<std::int64_t> unix_seconds);

// A SHA-256 digest in hex as the page shows it: upper-case byte pairs
// joined by ":"; "unknown" without one.
[[nodiscard]] std::string fingerprint_text(std::optional<std::string_view> hex);

// What the backend read from a certificate the engine could not verify.
struct CertificateFacts {
  CertificateProblems problems = 0;
  std::string subject;
  std::string issuer;
  std::optional<std::int64_t> valid_from;   // Unix seconds
  std::optional<std::int64_t> valid_until;  // Unix seconds
  std::optional<std::string> sha256_hex;    // of the DER encoding
};

// The host a certificate exception is kept under: the address's host as the
// URL parser writes it (domains in lower case), without the port; "" for an
// address without one.
[[nodiscard]] std::string exception_host(std::string_view uri);

// A failure page to put on show: the address to load, and what it says in
// a few words for the log once it shows.
struct FailurePage {
  std::string address;
  std::string note;
};

// The pages for each failure of the window `label`, showing `failing_uri`,
// with `token` for their buttons. The load and certificate pages of the
// main and the dashboard window also offer "Change server" (the connect page
// in that window).
[[nodiscard]] FailurePage load_failure_page(std::string_view label, std::string_view failing_uri,
                                            std::string_view reason, std::string_view token);
[[nodiscard]] FailurePage certificate_failure_page(std::string_view label, std::string_view failing_uri,
                                                   const CertificateFacts& facts, std::string_view token);
[[nodiscard]] FailurePage crash_page(std::string_view label, std::string_view failing_uri, std::string_view token);

// The log's line once the failure page of the window `label` is on show,
// with the page's `note`; and the line for a trusted certificate of `host`
// the store could not keep (the trust holds until the application ends).
[[nodiscard]] std::string failure_shown_text(std::string_view label, std::string_view failing_uri,
                                             std::string_view note);
[[nodiscard]] std::string exception_not_kept_text(std::string_view host, std::string_view reason);

// Whether `uri` is the application's own page at `path` (PROBLEM_PATH,
// ACTION_PATH), however its query reads.
[[nodiscard]] bool is_own_page(std::string_view uri, std::string_view path);
// Whether `uri` is the failure page put on show with `token` (plain hex, the
// same however the address is spelled); never for an empty token.
[[nodiscard]] bool shows_failure_token(std::string_view uri, std::string_view token);

// What a navigation to the /action address asks for.
struct FailureRequest {
  std::string what;   // "retry", "reload", "trust"
  std::string token;
};
// For an /action address: what it asks, or nothing when its query names no
// action and token (it is never loaded either way). Not an /action address:
// nothing, and `is_own_page(uri, ACTION_PATH)` says so.
[[nodiscard]] std::optional<FailureRequest> failure_request(std::string_view uri);

}  // namespace shell
