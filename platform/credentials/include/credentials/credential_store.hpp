#pragma once
// The operating system's credential store: one secret per (service, account).
// Backends: the Secret Service on Linux (libsecret); tests use an in-memory
// fake. No platform type appears in this interface.
//
// Thread safety: every operation may be called from any thread, concurrently.

#include <expected>
#include <string>
#include <string_view>

namespace credentials {

struct Entry {
  std::string service;
  std::string account;
};

struct Error {
  enum class Kind {
    NoEntry,          // nothing stored for the entry
    BadEncoding,      // the stored secret is not UTF-8
    NoStorageAccess,  // "Couldn't access platform secure storage: <detail>"
    PlatformFailure,  // "Platform secure storage failure: <detail>"
    Invalid,          // "Attribute <attribute> is invalid: <reason>"
  };
  Kind kind;
  std::string text;  // the display text, passed on unchanged
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Forms an entry; an empty service or account gives
  // "Attribute <service|account> is invalid: cannot be empty".
  [[nodiscard]] virtual std::expected<Entry, Error> entry(std::string_view service,
                                                          std::string_view account) const;

  [[nodiscard]] virtual std::expected<std::string, Error> get_password(const Entry& entry) const = 0;
  // Creates the item or replaces its secret; afterwards exactly one item exists.
  [[nodiscard]] virtual std::expected<void, Error> set_password(const Entry& entry,
                                                               std::string_view secret) const = 0;
  [[nodiscard]] virtual std::expected<void, Error> delete_credential(const Entry& entry) const = 0;
};

}  // namespace credentials
