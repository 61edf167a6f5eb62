/*
 * Reads the components of a parsed URL and provides the error texts and the public
 * percent-decoding functions. The component accessors cut views out of href_ by the stored
 * offsets, so they neither parse nor allocate, and their results depend on those offsets matching
 * href_. Only origin builds a new string, and for blob URLs it runs the parser again on the path.
 */
#include "url/url.hpp"

#include "text.hpp"

namespace url {

std::string_view message(ParseError error) noexcept {
  switch (error) {
    case ParseError::EmptyHost: return "empty host";
    case ParseError::InvalidInternationalDomain: return "invalid international domain name";
    case ParseError::InvalidPort: return "invalid port number";
    case ParseError::InvalidIpv4: return "invalid IPv4 address";
    case ParseError::InvalidIpv6: return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter: return "invalid domain character";
    case ParseError::RelativeWithoutBase: return "relative URL without a base";
    case ParseError::RelativeWithCannotBeABase: return "relative URL with a cannot-be-a-base base";
    case ParseError::CannotBeABaseHost: return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case ParseError::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached only by a value outside the enumeration; it keeps the result from being empty.
  return "invalid URL";
}

std::string_view Url::protocol() const noexcept { return std::string_view(href_).substr(0, scheme_end_ + 1); }

std::string_view Url::scheme() const noexcept { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const noexcept {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const noexcept {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::string_view Url::host() const noexcept {
  return std::string_view(href_).substr(host_begin_, port_end_ - host_begin_);
}

std::string_view Url::hostname() const noexcept {
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::string_view Url::port() const noexcept {
  return std::string_view(href_).substr(port_begin_, port_end_ - port_begin_);
}

std::string_view Url::pathname() const noexcept {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::string_view Url::search() const noexcept {
  if (query_start_ == NPOS) return {};
  const std::uint32_t end = fragment_start_ != NPOS ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  if (end - query_start_ <= 1) return {};
  return std::string_view(href_).substr(query_start_, end - query_start_);
}

std::string_view Url::hash() const noexcept {
  if (fragment_start_ == NPOS || href_.size() - fragment_start_ <= 1) return {};
  return std::string_view(href_).substr(fragment_start_);
}

std::optional<std::uint16_t> Url::port_number() const noexcept {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL carries the origin of the URL in its path, for http(s) only.
    const auto inner = parse(pathname());
    // The recursion ends after one step, since the inner scheme is known not to be blob.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  // file is a special scheme, so special_ alone wouldn't exclude it.
  if (!special_ || s == "file") return "null";
  std::string origin;
  origin.reserve(s.size() + 3 + (port_end_ - host_begin_));
  origin.append(s);
  origin.append("://");
  origin.append(host());
  return origin;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::append_percent_decoded(out, text);
  return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    // The length test comes first so that both digits can be read: "%4" and "100%" end here.
    // Checking everything up front means the lenient decoder below has no stray '%' left to pass
    // through.
    if (at + 2 >= text.size() || detail::hex_value(text[at + 1]) < 0 || detail::hex_value(text[at + 2]) < 0)
      return std::nullopt;
  }
  return percent_decode(text);
}

}  // namespace url
