#include "commands/trusted_origin.hpp"

#include <algorithm>

#include "config/app_config.hpp"
#include "url/url.hpp"

namespace commands {
namespace {

// The serialisation of an opaque origin.
constexpr std::string_view OPAQUE_ORIGIN = "null";

}  // namespace

std::vector<std::string> trusted_server_origins(const std::optional<std::string>& stored_server_url) {
  const std::string_view server = stored_server_url ? std::string_view(*stored_server_url)
                                                    : config::DEFAULT_SERVER_URL;
  const auto parsed = url::parse(server);
  if (!parsed) return {};
  std::string origin = parsed->origin();
  if (origin == OPAQUE_ORIGIN) return {};

  std::vector<std::string> origins{std::move(origin)};
  // A server typed as http:// commonly redirects to its https:// form on the
  // same host; its pages must keep working there. Only the default port: an
  // explicit port says nothing about where https is served.
  if (parsed->scheme() == "http" && parsed->port().empty()) {
    origins.push_back("https://" + parsed->host());
  }
  return origins;
}

bool is_trusted_caller(shell::PageOrigin origin, std::string_view page_url,
                       const std::optional<std::string>& stored_server_url) {
  if (origin == shell::PageOrigin::Local) return true;
  const auto page = url::parse(page_url);
  if (!page) return false;
  const std::string page_origin = page->origin();
  if (page_origin == OPAQUE_ORIGIN) return false;
  const auto trusted = trusted_server_origins(stored_server_url);
  return std::ranges::find(trusted, page_origin) != trusted.end();
}

}  // namespace commands
