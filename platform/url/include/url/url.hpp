#pragma once
// A URL parser that follows the WHATWG URL Standard (https://url.spec.whatwg.org/).
// Failures are values carrying the message that callers pass on.

#include <expected>
#include <string>
#include <string_view>

namespace url {

enum class ParseError {
  EmptyHost,                    // "empty host"
  InvalidInternationalDomain,   // "invalid international domain name"
  InvalidPort,                  // "invalid port number"
  InvalidIpv4,                  // "invalid IPv4 address"
  InvalidIpv6,                  // "invalid IPv6 address"
  InvalidDomainCharacter,       // "invalid domain character"
  RelativeWithoutBase,          // "relative URL without a base"
  RelativeWithCannotBeABase,    // "relative URL with a cannot-be-a-base base"
  CannotBeABaseHost,            // "a cannot-be-a-base URL doesn’t have a host to set"
  Overflow,                     // "URLs more than 4 GB are not supported"
};

[[nodiscard]] std::string_view message(ParseError error);

class Url {
 public:
  // Serialisations as the standard's URL API defines them.
  [[nodiscard]] const std::string& href() const;
  [[nodiscard]] std::string protocol() const;  // "https:"
  [[nodiscard]] std::string_view scheme() const;  // "https"
  [[nodiscard]] std::string username() const;
  [[nodiscard]] std::string password() const;
  [[nodiscard]] std::string host() const;      // hostname plus ":port" when a port is set
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string port() const;      // "" when none
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;
  [[nodiscard]] std::string hash() const;
  [[nodiscard]] std::string origin() const;    // "null" when opaque
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_opaque_path() const;

  // Implementation-defined storage (the parser owns the layout).
  struct Parts;
  // ... (the parser's fields go here)
};

[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

}  // namespace url
