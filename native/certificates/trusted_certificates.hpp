#pragma once
// The certificates that the user trusted on the certificate page, one per
// host, kept as entries of the application's service in the credential store:
// account "tls_certificate:<host>", secret the certificate as PEM. The shell
// asks for them on worker threads (see shell::CertificateExceptions).
//
// Ownership: borrows the settings store, which must outlive it. No state, no
// lock: any thread, several at once.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings_store.hpp"
#include "shell/builder.hpp"

namespace certificates {

inline constexpr std::string_view ACCOUNT_PREFIX = "tls_certificate:";

// "tls_certificate:" + the host in ASCII lower case.
[[nodiscard]] std::string account_for(std::string_view host);

class TrustedCertificates final : public shell::CertificateExceptions {
 public:
  explicit TrustedCertificates(const settings::SettingsStore& settings);

  // The exception for the configured server's host (the stored server URL,
  // or the built-in default when none is stored or it does not parse), if
  // one is kept.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> at_start() const override;
  // Every failure of the store reads as "nothing trusted".
  [[nodiscard]] std::optional<std::string> find(std::string_view host) const override;
  // Refuses an empty host, a host with a port or path, and text that is not
  // one PEM certificate; otherwise the store's answer.
  [[nodiscard]] shell::Result<> remember(std::string_view host, std::string_view pem) const override;

 private:
  const settings::SettingsStore& settings_;
};

}  // namespace certificates
