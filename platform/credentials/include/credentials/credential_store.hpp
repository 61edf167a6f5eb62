#pragma once
// The operating system's credential store: one secret per (service, account).
// Backends: the Secret Service on Linux (libsecret); tests use an in-memory
// fake. No platform type appears in this interface.
//
// Thread safety: every operation may be called from any thread, concurrently.

#include <expected>
#include <memory>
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

  // Prepares what the first operation would otherwise set up itself (on the
  // Secret Service: the connection and its session), blocking the calling
  // thread for a bounded time; run it off the UI thread. A failure is left
  // for the operations to report. Nothing to prepare by default.
  virtual void connect_ahead() const {}
};

// The desktop's own credential store, chosen when the application is built:
// the Secret Service on Linux. Defined by the qx_credentials_platform library.
[[nodiscard]] std::unique_ptr<CredentialStore> make_platform_store();

// The errors every backend reports in the same words. <detail> is the
// platform's own message for the failure.
[[nodiscard]] Error no_entry_error();                                   // NoEntry
[[nodiscard]] Error bad_encoding_error();                               // BadEncoding
[[nodiscard]] Error no_storage_access_error(std::string_view detail);  // NoStorageAccess
[[nodiscard]] Error platform_failure_error(std::string_view detail);   // PlatformFailure
[[nodiscard]] Error invalid_attribute_error(std::string_view attribute, std::string_view reason);  // Invalid

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. NUL is a valid character. Backends check secrets with this
// because some platform libraries hand back arbitrary bytes as "text".
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace credentials
