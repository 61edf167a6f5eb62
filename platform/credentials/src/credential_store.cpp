/*
 * Holds what the backends share: the check that forms an entry, the error wording and the UTF-8
 * test. Forming an entry contacts no store, so success does not show that a secret exists.
 */
#include "credentials/credential_store.hpp"

#include "text/utf8.hpp"

namespace credentials {

// The service is tested first: with both arguments empty, the error names only `service`.
std::expected<Entry, Error> CredentialStore::entry(std::string_view service, std::string_view account) const {
  if (service.empty()) return std::unexpected(invalid_attribute_error("service", "cannot be empty"));
  if (account.empty()) return std::unexpected(invalid_attribute_error("account", "cannot be empty"));
  return Entry{std::string(service), std::string(account)};
}

// The kind matters beyond the text: `SettingsStore::read_setting_or_error` treats NoEntry and
// BadEncoding as nothing stored, and the other kinds as failures.
Error no_entry_error() {
  return {Error::Kind::NoEntry, "No matching entry found in secure storage"};
}

Error bad_encoding_error() {
  return {Error::Kind::BadEncoding, "Data is not UTF-8 encoded"};
}

Error no_storage_access_error(std::string_view detail) {
  std::string text = "Couldn't access platform secure storage: ";
  text += detail;
  return {Error::Kind::NoStorageAccess, std::move(text)};
}

Error platform_failure_error(std::string_view detail) {
  std::string text = "Platform secure storage failure: ";
  text += detail;
  return {Error::Kind::PlatformFailure, std::move(text)};
}

Error invalid_attribute_error(std::string_view attribute, std::string_view reason) {
  std::string text = "Attribute ";
  text += attribute;
  text += " is invalid: ";
  text += reason;
  return {Error::Kind::Invalid, std::move(text)};
}

bool is_valid_utf8(std::string_view bytes) noexcept { return text::is_valid_utf8(bytes); }

}  // namespace credentials
