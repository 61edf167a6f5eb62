/*
 * Each operation forms an entry from the fixed service name and the caller's key, then makes one
 * request to the borrowed store with it. Forming the entry can fail before any request, so each
 * method has two points of failure. The methods differ in how much of a failure they pass on:
 * nothing, the text alone, or the whole error with its kind.
 */
#include "settings_store.hpp"

#include <utility>

namespace settings {

SettingsStore::SettingsStore(const credentials::CredentialStore& store, std::string service)
    : store_(store), service_(std::move(service)) {}

std::expected<credentials::Entry, std::string> SettingsStore::open_setting_entry(std::string_view key) const {
  auto entry = store_.entry(service_, key);
  if (!entry) return std::unexpected(std::move(entry.error().text));
  return std::move(*entry);
}

std::optional<std::string> SettingsStore::read_setting(std::string_view key) const {
  auto entry = open_setting_entry(key);
  if (!entry) return std::nullopt;
  auto secret = store_.get_password(*entry);
  if (!secret) return std::nullopt;  // absent, not UTF-8, or the store failed: all read as nothing
  return std::move(*secret);
}

// Asks the store for the entry itself instead of through `open_setting_entry`, which reduces an
// error to its text: the caller here gets the kind as well.
std::expected<std::optional<std::string>, credentials::Error> SettingsStore::read_setting_or_error(
    std::string_view key) const {
  auto entry = store_.entry(service_, key);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto secret = store_.get_password(*entry);
  if (secret) return std::optional<std::string>(std::move(*secret));
  using Kind = credentials::Error::Kind;
  // `nullopt` converts to a successful result that holds no value. So NoEntry returns success with
  // an empty optional, while NoStorageAccess falls through and returns the error.
  if (secret.error().kind == Kind::NoEntry || secret.error().kind == Kind::BadEncoding) return std::nullopt;
  return std::unexpected(std::move(secret.error()));
}

std::expected<void, std::string> SettingsStore::write_setting(std::string_view key, std::string_view value) const {
  auto entry = open_setting_entry(key);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (auto stored = store_.set_password(*entry, value); !stored) return std::unexpected(std::move(stored.error().text));
  return {};
}

std::expected<void, std::string> SettingsStore::remove_setting(std::string_view key) const {
  auto entry = open_setting_entry(key);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Whether anything was deleted, or the store could be reached at all, is
  // deliberately not the caller's concern.
  (void)store_.delete_credential(*entry);
  return {};
}

}  // namespace settings
