#pragma once
// An in-memory credential store for unit tests. `fail_writes_with` makes every
// write (and delete) fail with the given error; `fail_reads_with` likewise for
// reads. Like the real backends, a stored secret that is not UTF-8 reads as
// "Data is not UTF-8 encoded". Set the failure members before sharing the
// store between threads. `reads()` counts the reads asked for (a read of a
// locked keyring is what raises the desktop's unlock prompt).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "credentials/credential_store.hpp"

namespace fakes {

class MemoryCredentialStore final : public credentials::CredentialStore {
 public:
  std::expected<std::string, credentials::Error> get_password(const credentials::Entry& e) const override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (fail_reads_with) return std::unexpected(*fail_reads_with);
    auto it = items_.find({e.service, e.account});
    if (it == items_.end()) return std::unexpected(credentials::no_entry_error());
    if (!credentials::is_valid_utf8(it->second)) return std::unexpected(credentials::bad_encoding_error());
    return it->second;
  }
  std::expected<void, credentials::Error> set_password(const credentials::Entry& e,
                                                       std::string_view secret) const override {
    std::lock_guard lock(mutex_);
    if (fail_writes_with) return std::unexpected(*fail_writes_with);
    items_[{e.service, e.account}] = std::string(secret);
    return {};
  }
  std::expected<void, credentials::Error> delete_credential(const credentials::Entry& e) const override {
    std::lock_guard lock(mutex_);
    if (fail_writes_with) return std::unexpected(*fail_writes_with);
    if (items_.erase({e.service, e.account}) == 0) return std::unexpected(credentials::no_entry_error());
    return {};
  }

  // Test access.
  std::optional<std::string> stored(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& service, const std::string& account, std::string value) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = std::move(value);
  }

  std::size_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  std::optional<credentials::Error> fail_writes_with;
  std::optional<credentials::Error> fail_reads_with;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::string, std::string>, std::string> items_;
  mutable std::size_t reads_ = 0;
};

}  // namespace fakes
