#include "certificates/trusted_certificates.hpp"

#include "config/app_config.hpp"
#include "url/url.hpp"

namespace certificates {
namespace {

constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view PEM_END = "-----END CERTIFICATE-----";

bool is_one_pem_certificate(std::string_view pem) {
  while (!pem.empty() && (pem.back() == '\n' || pem.back() == '\r')) pem.remove_suffix(1);
  return pem.starts_with(PEM_BEGIN) && pem.ends_with(PEM_END) &&
         pem.find(PEM_BEGIN, PEM_BEGIN.size()) == std::string_view::npos;
}

std::optional<std::string> server_host(const settings::SettingsStore& settings) {
  const auto stored = settings.read_setting(settings::SERVER_URL);
  auto parsed = url::parse(stored.value_or(std::string(config::DEFAULT_SERVER_URL)));
  if (!parsed || parsed->hostname().empty()) parsed = url::parse(config::DEFAULT_SERVER_URL);
  if (!parsed) return std::nullopt;
  return std::string(parsed->hostname());
}

}  // namespace

std::string account_for(std::string_view host) {
  std::string account(ACCOUNT_PREFIX);
  for (char c : host) account.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return account;
}

TrustedCertificates::TrustedCertificates(const settings::SettingsStore& settings) : settings_(settings) {}

std::vector<std::pair<std::string, std::string>> TrustedCertificates::at_start() const {
  std::vector<std::pair<std::string, std::string>> out;
  auto host = server_host(settings_);
  if (!host) return out;
  if (auto pem = find(*host)) out.emplace_back(std::move(*host), std::move(*pem));
  return out;
}

std::optional<std::string> TrustedCertificates::find(std::string_view host) const {
  if (host.empty()) return std::nullopt;
  auto pem = settings_.read_setting(account_for(host));
  if (!pem || !is_one_pem_certificate(*pem)) return std::nullopt;
  return pem;
}

shell::Result<> TrustedCertificates::remember(std::string_view host, std::string_view pem) const {
  if (host.empty() || host.find_first_of(":/") != std::string_view::npos) {
    // "[::1]" is a host; "example.com:8443" is not.
    if (!(host.starts_with('[') && host.ends_with(']'))) return shell::fail("not a host name: " + std::string(host));
  }
  if (!is_one_pem_certificate(pem)) return shell::fail("not one PEM certificate");
  if (auto written = settings_.write_setting(account_for(host), pem); !written) return shell::fail(written.error());
  return {};
}

}  // namespace certificates
