// The store on the Secret Service: each public operation is one Call (see
// secret_service/call.hpp) on the shared connection (secret_service/connection.hpp).
// No value is ever kept between calls.

#include "credentials/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "qxglib/handles.hpp"
#include "secret_service/call.hpp"
#include "secret_service/connection.hpp"
#include "secret_service/errors.hpp"

QXGLIB_DELETER(SecretValue, secret_value_unref);

namespace credentials {

using qxglib::GErrorOut;
using qxglib::GErrorPtr;
using secret_service::Call;
using secret_service::error_from;
using secret_service::is_vanished_item;
using secret_service::Stage;
using secret_service::with_service;

struct SecretServiceStore::Shared : secret_service::SharedConnection {};

namespace {

using HashTablePtr = qxglib::GUniquePtr<GHashTable>;
using SecretValuePtr = qxglib::GUniquePtr<SecretValue>;
// A GList of SecretItem, each element holding one reference.
struct FreeItemList {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, FreeItemList>;

const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    // The name every generic password item carries (secret-tool's too); it
    // is not matched on lookups, only stored with new items.
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

// Borrows the entry's strings: the table must not outlive `entry`.
HashTablePtr attributes_for(const Entry& entry) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  return table;
}

// D-Bus strings must be UTF-8 without NUL; GLib aborts on anything else.
std::expected<void, Error> check_attributes(const Entry& entry) {
  for (const auto& [name, value] : {std::pair<std::string_view, const std::string&>{"service", entry.service},
                                    std::pair<std::string_view, const std::string&>{"account", entry.account}}) {
    if (value.empty()) return std::unexpected(invalid_attribute_error(name, "cannot be empty"));
    if (value.find('\0') != std::string::npos || !is_valid_utf8(value))
      return std::unexpected(invalid_attribute_error(name, "must be UTF-8 text without NUL"));
  }
  return {};
}

// Every matching item, unlocked ones first; locked ones are offered to the
// desktop's unlock prompt first.
std::expected<ItemListPtr, Error> search_all(Call& call, SecretService* service, GHashTable* attributes) {
  GErrorPtr error;
  auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_search(service, &credential_schema(), attributes,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), call.cancellable(),
                          callback, data);
  });
  ItemListPtr items(secret_service_search_finish(service, result.get(), GErrorOut(error)));
  if (error) return std::unexpected(error_from(error.get(), call, Stage::Service));
  return items;
}

std::expected<void, Error> delete_item(Call& call, SecretItem* item) {
  GErrorPtr error;
  auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_item_delete(item, call.cancellable(), callback, data);
  });
  if (secret_item_delete_finish(item, result.get(), GErrorOut(error)) != FALSE) return {};
  if (!call.timed_out() && error && is_vanished_item(error.get())) return {};  // gone either way
  return std::unexpected(error_from(error.get(), call, Stage::Item));
}

// Whether the item says it is locked. Not secret_item_get_locked(): an item
// whose properties the proxy no longer holds (invalidated while an unlock
// prompt was up) makes it print a critical; such an item is asked for its
// secret, and the service answers whether it is locked.
bool is_locked(SecretItem* item) {
  GVariant* raw = g_dbus_proxy_get_cached_property(reinterpret_cast<GDBusProxy*>(item), "Locked");
  if (raw == nullptr) return false;
  qxglib::GUniquePtr<GVariant> locked(raw);
  return g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN) != FALSE &&
         g_variant_get_boolean(locked.get()) != FALSE;
}

// Writers of one entry in this process take turns, so that two of them can't
// both find no item and both create one. A turn lasts the writer's round
// trips, which the UI thread never waits for: there, a write that finds
// another one of the same entry under way fails at once.
std::mutex& writer_lock(const Entry& entry) {
  static std::mutex registry_lock;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<std::mutex>> locks;
  std::lock_guard guard(registry_lock);
  auto& slot = locks[{entry.service, entry.account}];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::expected<std::unique_lock<std::mutex>, Error> take_writer_turn(const Entry& entry) {
  std::unique_lock turn(writer_lock(entry), std::defer_lock);
  if (!secret_service::on_default_context_thread()) {
    turn.lock();
  } else if (!turn.try_lock()) {
    return std::unexpected(no_storage_access_error("another write of this entry is in progress"));
  }
  return turn;
}

}  // namespace

SecretServiceStore::Options SecretServiceStore::default_options() {
  return Options{
      .label_prefix = "QX Remote Desktop",
      .answer_timeout = std::chrono::seconds(3),
      .prompt_timeout = std::chrono::minutes(5),
  };
}

SecretServiceStore::SecretServiceStore() : SecretServiceStore(default_options()) {}

SecretServiceStore::SecretServiceStore(Options options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {}

SecretServiceStore::~SecretServiceStore() = default;

void SecretServiceStore::connect_ahead() const {
  Call call(options_.answer_timeout, options_.prompt_timeout);
  // A failure is left for the first real call, which tries again.
  (void)shared_->connect(call);
}

std::expected<std::string, Error> SecretServiceStore::get_password(const Entry& entry) const {
  if (auto valid = check_attributes(entry); !valid) return std::unexpected(valid.error());

  Call call(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  return with_service(*shared_, call, [&](SecretService* service) -> std::expected<std::string, Error> {
    // The first match, unlocked ones first; a locked one is offered to the
    // desktop's unlock prompt. (Not secret_service_lookup(): libsecret 0.20
    // leaks the reply of every lookup that finds a secret. Nor the search's
    // own secret loading: when the deadline ends the unlock prompt, libsecret
    // goes on to load secrets of items it can no longer read.)
    GErrorPtr error;
    auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_search(service, &credential_schema(), attributes.get(), SECRET_SEARCH_UNLOCK, call.cancellable(),
                            callback, data);
    });
    ItemListPtr items(secret_service_search_finish(service, result.get(), GErrorOut(error)));
    if (error) return std::unexpected(error_from(error.get(), call, Stage::Service));
    // libsecret does not fail a search whose unlock failed.
    if (call.timed_out()) return std::unexpected(error_from(nullptr, call, Stage::Service));
    if (!items) return std::unexpected(no_entry_error());

    auto* item = static_cast<SecretItem*>(items->data);
    // Unlock prompt dismissed or unavailable: the item stays locked.
    if (is_locked(item)) return std::unexpected(platform_failure_error("Cannot get secret of a locked item"));
    result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_item_load_secret(item, call.cancellable(), callback, data);
    });
    if (secret_item_load_secret_finish(item, result.get(), GErrorOut(error)) == FALSE)
      return std::unexpected(error_from(error.get(), call, Stage::Item));
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return std::unexpected(platform_failure_error("Cannot get secret of the item"));

    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    const std::string_view secret(bytes, length);
    // libsecret hands back whatever bytes are stored, "text" or not.
    if (!is_valid_utf8(secret)) return std::unexpected(bad_encoding_error());
    return std::string(secret);
  });
}

std::expected<void, Error> SecretServiceStore::set_password(const Entry& entry, std::string_view secret) const {
  if (auto valid = check_attributes(entry); !valid) return std::unexpected(valid.error());

  auto turn = take_writer_turn(entry);
  if (!turn) return std::unexpected(turn.error());
  Call call(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  SecretValuePtr value(
      secret_value_new(secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

  return with_service(*shared_, call, [&](SecretService* service) -> std::expected<void, Error> {
    auto items = search_all(call, service, attributes.get());
    if (!items) return std::unexpected(items.error());
    GErrorPtr error;

    if (!*items) {
      const std::string label = options_.label_prefix + ": " + entry.account;
      // Into the default collection; libsecret unlocks it (prompt) or creates
      // it when needed.
      auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_store(service, &credential_schema(), attributes.get(), nullptr, label.c_str(), value.get(),
                             call.cancellable(), callback, data);
      });
      if (secret_service_store_finish(service, result.get(), GErrorOut(error)) == FALSE)
        return std::unexpected(error_from(error.get(), call, Stage::Service));
      return {};
    }

    // Keep the first item (unlocked ones come first) and drop the others
    // before writing, so that a failure leaves no half-done state.
    auto* keep = static_cast<SecretItem*>(items->get()->data);
    for (GList* node = items->get()->next; node != nullptr; node = node->next) {
      if (auto deleted = delete_item(call, static_cast<SecretItem*>(node->data)); !deleted)
        return std::unexpected(deleted.error());
    }
    auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_item_set_secret(keep, value.get(), call.cancellable(), callback, data);
    });
    if (secret_item_set_secret_finish(keep, result.get(), GErrorOut(error)) == FALSE)
      return std::unexpected(error_from(error.get(), call, Stage::Item));
    return {};
  });
}

std::expected<void, Error> SecretServiceStore::delete_credential(const Entry& entry) const {
  if (auto valid = check_attributes(entry); !valid) return std::unexpected(valid.error());

  auto turn = take_writer_turn(entry);
  if (!turn) return std::unexpected(turn.error());
  Call call(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  return with_service(*shared_, call, [&](SecretService* service) -> std::expected<void, Error> {
    auto items = search_all(call, service, attributes.get());
    if (!items) return std::unexpected(items.error());
    if (!*items) return std::unexpected(no_entry_error());

    for (GList* node = items->get(); node != nullptr; node = node->next) {
      if (auto deleted = delete_item(call, static_cast<SecretItem*>(node->data)); !deleted)
        return std::unexpected(deleted.error());
    }
    return {};
  });
}

}  // namespace credentials
