// A stand-in for the URL parser while it is not part of the build: it accepts
// the application's own addresses ("qxrd://localhost" followed by nothing or
// by "/", "?" or "#") and fails on everything else. That is all the shell
// asks of it (telling local pages from remote ones); every other accessor
// answers empty.

#include <string>

#include "url/url.hpp"

namespace url {
namespace {

constexpr std::string_view APP_ORIGIN = "qxrd://localhost";

}  // namespace

std::string_view message(ParseError) { return "not an address of the application (URL parser stand-in)"; }

std::expected<Url, ParseError> parse(std::string_view input, const Url*) {
  if (!input.starts_with(APP_ORIGIN)) return std::unexpected(ParseError::RelativeWithoutBase);
  const std::string_view rest = input.substr(APP_ORIGIN.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
    return std::unexpected(ParseError::InvalidPort);
  return Url{};
}

const std::string& Url::href() const {
  static const std::string empty;
  return empty;
}
std::string_view Url::scheme() const { return "qxrd"; }
std::string Url::hostname() const { return "localhost"; }
std::string Url::protocol() const { return "qxrd:"; }
std::string Url::host() const { return "localhost"; }
std::string Url::origin() const { return std::string(APP_ORIGIN); }
std::string Url::username() const { return {}; }
std::string Url::password() const { return {}; }
std::string Url::port() const { return {}; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
bool Url::is_special() const { return false; }
bool Url::has_opaque_path() const { return false; }

}  // namespace url
