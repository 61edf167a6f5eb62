#pragma once
// A URL parser that follows the WHATWG URL Standard:
// the basic URL parser with an optional base, and the serialisations of the
// standard's URL API (href, protocol, username, ..., origin).
//
// Input is UTF-8. Ill-formed UTF-8 is read as U+FFFD, once per maximal
// ill-formed subsequence, the way a UTF-8 decoder with replacement reads it.
// Output (href and every component) is always ASCII.
//
// Thread: every function here is reentrant; a Url is a plain value that may be
// read from any number of threads at once.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace url {

// Why a parse failed. Each value has exactly one message(); callers (the window
// opener) show "bad url: " followed by that message.
enum class ParseError : std::uint8_t {
  EmptyHost,                   // "empty host"
  InvalidInternationalDomain,  // "invalid international domain name"
  InvalidPort,                 // "invalid port number"
  InvalidIpv4,                 // "invalid IPv4 address"
  InvalidIpv6,                 // "invalid IPv6 address"
  InvalidDomainCharacter,      // "invalid domain character"
  RelativeWithoutBase,         // "relative URL without a base"
  RelativeWithCannotBeABase,   // "relative URL with a cannot-be-a-base base"
  CannotBeABaseHost,           // "a cannot-be-a-base URL doesn’t have a host to set"
  Overflow,                    // "URLs more than 4 GB are not supported"
};

// The fixed English text for an error (static storage, never empty).
[[nodiscard]] std::string_view message(ParseError error) noexcept;

// The kind of a URL's host. None: the URL has no host at all ("mailto:x",
// "sc:/p"); Empty: a host that is the empty string ("file:///p", "sc:///p").
enum class HostType : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

// A parsed URL, stored as its serialisation (href) plus offsets into it.
// The string_views that accessors return point into href(): they stay valid as
// long as this Url object is alive and not assigned to.
class Url {
 public:
  // The serialisation ("https://example.com/a?b#c").
  [[nodiscard]] const std::string& href() const noexcept { return href_; }
  // Scheme with its colon ("https:").
  [[nodiscard]] std::string_view protocol() const noexcept;
  // Scheme alone, ASCII lower case ("https").
  [[nodiscard]] std::string_view scheme() const noexcept;
  // Percent-encoded credentials; "" when absent.
  [[nodiscard]] std::string_view username() const noexcept;
  [[nodiscard]] std::string_view password() const noexcept;
  // hostname() plus ":port" when a non-default port is set; "" without a host.
  [[nodiscard]] std::string_view host() const noexcept;
  // Serialised host: a domain, "1.2.3.4", "[::1]", an opaque host; "" without a host.
  [[nodiscard]] std::string_view hostname() const noexcept;
  // Decimal port, "" when none (or when it is the scheme's default port).
  [[nodiscard]] std::string_view port() const noexcept;
  // The path as the URL API serialises it ("/a/b"; an opaque path as is).
  [[nodiscard]] std::string_view pathname() const noexcept;
  // "?query", or "" when the query is absent or empty.
  [[nodiscard]] std::string_view search() const noexcept;
  // "#fragment", or "" when the fragment is absent or empty.
  [[nodiscard]] std::string_view hash() const noexcept;
  // ASCII serialisation of the origin ("https://example.com:8443"), or "null"
  // when the origin is opaque (file:, non-special schemes, most blob: URLs).
  [[nodiscard]] std::string origin() const;

  // http, https, ws, wss, ftp or file.
  [[nodiscard]] bool is_special() const noexcept { return special_; }
  // A path that is one opaque string ("mailto:a@b", "data:,x"); such a URL
  // can only serve as a base for a fragment-only reference.
  [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }
  [[nodiscard]] HostType host_type() const noexcept { return host_type_; }
  // The port as a number; nullopt when none or default.
  [[nodiscard]] std::optional<std::uint16_t> port_number() const noexcept;
  // Whether a query / fragment is present at all (search()/hash() also give ""
  // for a present but empty one, as the URL API does).
  [[nodiscard]] bool has_query() const noexcept { return query_start_ != NPOS; }
  [[nodiscard]] bool has_fragment() const noexcept { return fragment_start_ != NPOS; }

  // The URL API's host and hostname setters. A URL with an opaque path has no
  // host to set (CannotBeABaseHost); a value that is not a valid host fails
  // with the host parser's error, and the URL stays as it was. `host` may end
  // in ":port"; what follows the host or port (a path, a query) is ignored.
  // Quirk kept from the URL API: a valid host with a bad port
  // ("example.com:99999") still sets the host, keeps the old port, and
  // reports InvalidPort.
  [[nodiscard]] std::expected<void, ParseError> set_host(std::string_view host);
  // Like set_host, but a ':' in the value fails (InvalidDomainCharacter).
  [[nodiscard]] std::expected<void, ParseError> set_hostname(std::string_view hostname);

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class Parser;
  Url() = default;

  static constexpr std::uint32_t NPOS = UINT32_MAX;

  // href_ = scheme ":" ["//" [username [":" password] "@"] hostname [":" port]]
  //         ["/."] path ["?" query] ["#" fragment]
  // Ranges are [begin, end) offsets into href_. A component that is absent has
  // begin == end at the place it would take.
  std::string href_;
  std::uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t port_begin_ = 0, port_end_ = 0;  // digits only, without ':'
  std::uint32_t path_begin_ = 0, path_end_ = 0;  // after a "/." prefix, if any
  std::uint32_t query_start_ = NPOS;     // index of '?', or NPOS
  std::uint32_t fragment_start_ = NPOS;  // index of '#', or NPOS
  std::int32_t port_ = -1;               // -1 when none
  HostType host_type_ = HostType::None;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Runs the basic URL parser on `input`, resolving it against `base` when given.
// `base` is only read during the call. Allocates the result's href and, in
// rare cases (tabs/newlines in the input, non-ASCII or percent-encoded hosts),
// a little scratch memory. Inputs longer than 4 GiB fail with Overflow.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// Percent-decoding as the standard defines it: "%41" is 'A', and a "%" not
// followed by two hex digits stays as it is. The bytes are not checked.
[[nodiscard]] std::string percent_decode(std::string_view text);
// The same, strict: nothing when a "%" is not followed by two hex digits.
[[nodiscard]] std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace url
