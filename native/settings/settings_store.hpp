#pragma once
// The application's two persisted settings, kept in the credential store
// under the application identifier. No cache: every operation goes to the
// store and releases its entry before returning. Values are stored exactly as
// given and never logged.
//
// Ownership: borrows the credential store, which must outlive it.
// Threads: any thread, several at once; it takes no lock of its own and
// relies on the store's handling of simultaneous requests. Calls block for
// as long as the store's request takes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/credential_store.hpp"

namespace settings {

inline constexpr std::string_view SERVER_URL = "server_url";
inline constexpr std::string_view RECENT_MACHINE_URL = "recent_machine_url";

class SettingsStore {
 public:
  SettingsStore(const credentials::CredentialStore& store, std::string service);

  [[nodiscard]] std::expected<credentials::Entry, std::string> open_setting_entry(std::string_view key) const;
  // The stored text, or nothing: every failure reads as nothing.
  [[nodiscard]] std::optional<std::string> read_setting(std::string_view key) const;
  // The same, telling a failed read from nothing stored: nothing stored (or
  // stored bytes that are not UTF-8) is a value; any other failure is the
  // store's error.
  [[nodiscard]] std::expected<std::optional<std::string>, credentials::Error> read_setting_or_error(
      std::string_view key) const;
  // Creates or replaces; success or the store's error text unchanged.
  [[nodiscard]] std::expected<void, std::string> write_setting(std::string_view key, std::string_view value) const;
  // Fails only when the entry cannot be formed; a failed delete is success.
  [[nodiscard]] std::expected<void, std::string> remove_setting(std::string_view key) const;

 private:
  const credentials::CredentialStore& store_;
  std::string service_;
};

}  // namespace settings
