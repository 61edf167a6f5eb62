// Secret Service backend. Every public operation is one `Operation`: a private
// main context pushed as the thread's default for the call, a cancellable and
// a deadline timer. libsecret's asynchronous calls are started with that
// context current, so their callbacks can only run while this thread
// iterates it; each step waits for its own callback before the next starts,
// which keeps the stack-held state of a step alive for as long as libsecret
// may touch it.
//
// The service proxy and its session are opened once and shared by every
// operation of the store, on any thread: opening them costs several round
// trips and a key exchange, more than the read itself. When the daemon goes
// away or is restarted, the first operation to meet the stale connection
// drops it and runs again on a fresh one. No value is ever kept.

#include "credentials/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace credentials {
namespace {

// ---------------------------------------------------------------------------
// Ownership of GLib and libsecret handles.

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    if (handle != nullptr) Free(handle);
  }
};

using ErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using HashTablePtr = std::unique_ptr<GHashTable, FreeWith<g_hash_table_unref>>;
using SecretValuePtr = std::unique_ptr<SecretValue, FreeWith<secret_value_unref>>;
using MainContextPtr = std::unique_ptr<GMainContext, FreeWith<g_main_context_unref>>;
using GCharPtr = std::unique_ptr<gchar, FreeWith<g_free>>;

template <typename T>
using ObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Takes over a reference the caller was given ("transfer full").
template <typename T>
ObjectPtr<T> adopt(T* object) {
  return ObjectPtr<T>(object);
}

// Adds a reference of our own to a borrowed object ("transfer none").
template <typename T>
ObjectPtr<T> retain(T* object) {
  if (object != nullptr) g_object_ref(object);
  return ObjectPtr<T>(object);
}

// A GList of SecretItem, each element holding one reference.
struct FreeItemList {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, FreeItemList>;

// Fills a GError** out-parameter into an ErrorPtr at the end of the full
// expression: `call(..., ErrorOut(error))`.
class ErrorOut {
 public:
  explicit ErrorOut(ErrorPtr& target) : target_(target) {}
  ~ErrorOut() {
    if (raw_ != nullptr) target_.reset(raw_);
  }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

 private:
  ErrorPtr& target_;
  GError* raw_ = nullptr;
};

template <typename To, typename From>
To* as(From* instance) {
  // GObject instances start with their parent's instance struct.
  return reinterpret_cast<To*>(instance);
}

// ---------------------------------------------------------------------------
// One operation's private context, cancellable and deadline.

class Operation {
 public:
  Operation(std::chrono::milliseconds answer_timeout, std::chrono::milliseconds prompt_timeout)
      : answer_timeout_(answer_timeout),
        prompt_timeout_(prompt_timeout),
        context_(g_main_context_new()),
        cancellable_(adopt(g_cancellable_new())),
        outer_(current_) {
    g_main_context_push_thread_default(context_.get());
    current_ = this;
    arm(answer_timeout_);
  }

  ~Operation() {
    disarm();
    // Let libsecret and GDBus finish what they queued for us (unrefs,
    // signal deliveries) before the context goes away.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    current_ = outer_;
    g_main_context_pop_thread_default(context_.get());
  }

  // The operation this thread is running, if any. libsecret calls back into
  // the service on the thread that iterates the operation's context.
  [[nodiscard]] static Operation* current() noexcept { return current_; }

  [[nodiscard]] GMainContext* context() const noexcept { return context_.get(); }

  // A step met an error that says the connection is no longer any good.
  void connection_went_stale() noexcept { stale_ = true; }
  [[nodiscard]] bool met_stale_connection() const noexcept { return stale_; }
  void forget_stale_connection() noexcept { stale_ = false; }

  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  [[nodiscard]] GCancellable* cancellable() const noexcept { return cancellable_.get(); }
  [[nodiscard]] bool cancelled() const noexcept { return g_cancellable_is_cancelled(cancellable_.get()) != FALSE; }
  [[nodiscard]] bool timed_out() const noexcept { return timed_out_; }
  [[nodiscard]] bool timed_out_in_prompt() const noexcept { return timed_out_in_prompt_; }

  // Starts one asynchronous step with `start(callback, data)` and iterates the
  // context until its callback has run. Always ends: the deadline cancels
  // the step, and cancelled GIO calls complete promptly.
  template <typename Start>
  ObjectPtr<GAsyncResult> run(Start&& start) {
    Pending pending;
    std::forward<Start>(start)(&Pending::on_ready, &pending);
    while (!pending.result) g_main_context_iteration(context_.get(), TRUE);
    return std::move(pending.result);
  }

  // The desktop's unlock prompt is up: the user, not the service, is who we
  // wait for now.
  void prompt_started() {
    prompting_ = true;
    arm(prompt_timeout_);
  }
  void prompt_finished() {
    prompting_ = false;
    arm(answer_timeout_);
  }

 private:
  struct Pending {
    ObjectPtr<GAsyncResult> result;
    static void on_ready(GObject* /*source*/, GAsyncResult* result, gpointer self) {
      static_cast<Pending*>(self)->result = retain(result);
    }
  };

  static gboolean on_deadline(gpointer self) {
    auto* operation = static_cast<Operation*>(self);
    operation->timed_out_ = true;
    operation->timed_out_in_prompt_ = operation->prompting_;
    g_cancellable_cancel(operation->cancellable_.get());
    operation->timer_ = nullptr;
    return G_SOURCE_REMOVE;
  }

  void arm(std::chrono::milliseconds delay) {
    disarm();
    if (cancelled()) return;
    const auto ms = delay.count() < 0 ? 0 : static_cast<guint>(delay.count());
    timer_ = g_timeout_source_new(ms);
    g_source_set_callback(timer_, &Operation::on_deadline, this, nullptr);
    g_source_attach(timer_, context_.get());
    g_source_unref(timer_);  // the context holds it until it is destroyed
  }

  void disarm() {
    if (timer_ == nullptr) return;
    g_source_destroy(timer_);
    timer_ = nullptr;
  }

  static thread_local Operation* current_;

  std::chrono::milliseconds answer_timeout_;
  std::chrono::milliseconds prompt_timeout_;
  MainContextPtr context_;
  ObjectPtr<GCancellable> cancellable_;
  Operation* outer_;
  GSource* timer_ = nullptr;  // owned by context_ while attached
  bool prompting_ = false;
  bool timed_out_ = false;
  bool timed_out_in_prompt_ = false;
  bool stale_ = false;
};

thread_local Operation* Operation::current_ = nullptr;

// ---------------------------------------------------------------------------
// A SecretService that tells the operation on the calling thread when an
// unlock prompt starts and ends, so that the deadline does not cut the user
// off mid-password.

struct PromptingService {
  SecretService parent;
};

struct PromptingServiceClass {
  SecretServiceClass parent_class;
};

SecretServiceClass* g_parent_service_class = nullptr;

struct PromptRelay {
  GAsyncReadyCallback callback;
  gpointer user_data;
  Operation* operation;
};

void on_prompt_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptRelay> relay(static_cast<PromptRelay*>(data));
  if (relay->operation != nullptr) relay->operation->prompt_finished();
  relay->callback(source, result, relay->user_data);
}

void prompting_service_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                                    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  Operation* operation = Operation::current();
  if (operation != nullptr) operation->prompt_started();
  auto* relay = new PromptRelay{callback, user_data, operation};
  g_parent_service_class->prompt_async(self, prompt, return_type, cancellable, &on_prompt_done, relay);
}

void prompting_service_class_init(gpointer klass, gpointer /*data*/) {
  g_parent_service_class = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
  static_cast<SecretServiceClass*>(klass)->prompt_async = &prompting_service_prompt_async;
}

GType prompting_service_type() {
  static const GType type = g_type_register_static_simple(
      secret_service_get_type(), "QxPromptingSecretService", sizeof(PromptingServiceClass),
      &prompting_service_class_init, sizeof(PromptingService), nullptr, GTypeFlags{});
  return type;
}

// ---------------------------------------------------------------------------
// Schema, attributes, errors.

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

// Connect: reaching the service at all. Service: calls on the service
// object, where "unknown method" means whatever owns the name is no Secret
// Service. Item: calls on an item, where it means the item has gone.
enum class Stage { Connect, Service, Item };

bool is_unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_BROKEN_PIPE:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:  // no Secret Service, none activatable
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:  // the service died or hung mid-call
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_NETWORK:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:  // activation of the service failed
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  return false;
}

bool is_not_secret_service(const GError* error) {
  return error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE ||
          error->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// An item that another client (or call) deleted after our search found it.
bool is_vanished_item(const GError* error) {
  return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) ||
         is_not_secret_service(error);
}

// The message as the platform gives it, without GDBus's
// "GDBus.Error:<name>: " wrapping of remote errors.
std::string platform_message(const GError* error) {
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message != nullptr ? std::string(copy->message) : std::string("error code ") + std::to_string(copy->code);
}

// Errors that a restarted or vanished daemon gives for a connection opened
// before: calls to a bus name nobody owns any more, a session or object the
// new daemon never handed out.
bool is_stale_connection(const GError* error) {
  if (is_unreachable(error) || is_not_secret_service(error)) return true;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return true;
  GCharPtr remote(g_dbus_error_get_remote_error(error));
  return remote && std::string_view(remote.get()) == "org.freedesktop.Secret.Error.NoSession";
}

Error error_from(const GError* error, Operation& operation, Stage stage) {
  if (error != nullptr && is_stale_connection(error)) operation.connection_went_stale();
  if (operation.timed_out()) {
    // We cancelled: the service stayed silent, or nobody answered the prompt.
    if (operation.timed_out_in_prompt()) return platform_failure_error("the unlock prompt was not answered");
    return no_storage_access_error("Timeout was reached");
  }
  if (error == nullptr) return platform_failure_error("unknown error");  // libsecret broke its contract
  const std::string detail = platform_message(error);
  if (stage == Stage::Connect || is_unreachable(error) || (stage == Stage::Service && is_not_secret_service(error)))
    return no_storage_access_error(detail);
  return platform_failure_error(detail);
}

// The shared connection.

// A service proxy with its session open, and whether an earlier operation
// opened it (so it may have gone stale since).
struct Service {
  ObjectPtr<SecretService> proxy;
  bool reused;
};

}  // namespace

struct SecretServiceStore::Shared {
  std::mutex lock;  // held while the connection is looked up or opened
  ObjectPtr<SecretService> service;
  // The context the proxy was made in: its bus-name watch lives there.
  MainContextPtr home;
  // Failed attempts to open, and the last one's error: callers that waited
  // for an attempt that failed take its answer rather than wait again.
  std::atomic<std::uint64_t> failed_opens{0};
  std::optional<Error> last_failure;

  ~Shared() { close(); }

  // Lets the proxy go, then runs what its going queued on its home context
  // (the watch's clean-up), which nobody iterates otherwise.
  void close() {
    service.reset();
    if (!home) return;
    while (g_main_context_iteration(home.get(), FALSE)) {
    }
    home.reset();
  }
};

namespace {

std::expected<Service, Error> connect(SecretServiceStore::Shared& shared, Operation& operation) {
  const std::uint64_t failed_before = shared.failed_opens.load();
  std::lock_guard guard(shared.lock);
  if (shared.service) return Service{retain(shared.service.get()), true};
  if (shared.failed_opens.load() != failed_before && shared.last_failure)
    return std::unexpected(*shared.last_failure);

  ErrorPtr error;
  auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_open(prompting_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, operation.cancellable(),
                        callback, data);
  });
  ObjectPtr<SecretService> service = adopt(secret_service_open_finish(result.get(), ErrorOut(error)));
  if (!service) {
    shared.last_failure = error_from(error.get(), operation, Stage::Connect);
    shared.failed_opens.fetch_add(1);
    return std::unexpected(*shared.last_failure);
  }
  shared.service = retain(service.get());
  shared.home.reset(g_main_context_ref(operation.context()));
  return Service{std::move(service), false};
}

// Forgets `stale` unless another operation has already replaced it.
void drop(SecretServiceStore::Shared& shared, SecretService* stale) {
  std::lock_guard guard(shared.lock);
  if (shared.service.get() != stale) return;
  shared.close();
}

// Runs `body(service)` on the shared connection. When that connection was
// opened by an earlier operation and turns out stale (not a timeout: a
// silent daemon is not waited for twice), it is dropped and `body` runs
// once more on a fresh one, within the same deadline.
template <typename Body>
auto with_service(SecretServiceStore::Shared& shared, Operation& operation, Body&& body)
    -> decltype(body(static_cast<SecretService*>(nullptr))) {
  auto first = connect(shared, operation);
  if (!first) return std::unexpected(first.error());
  auto result = body(first->proxy.get());
  if (result || !first->reused || operation.timed_out() || !operation.met_stale_connection()) return result;

  drop(shared, first->proxy.get());
  operation.forget_stale_connection();
  auto second = connect(shared, operation);
  if (!second) return std::unexpected(second.error());
  return body(second->proxy.get());
}

// Every matching item, unlocked ones first; locked ones are offered to the
// desktop's unlock prompt first.
std::expected<ItemListPtr, Error> search_all(Operation& operation, SecretService* service, GHashTable* attributes) {
  ErrorPtr error;
  auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_search(service, &credential_schema(), attributes,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                          operation.cancellable(), callback, data);
  });
  ItemListPtr items(secret_service_search_finish(service, result.get(), ErrorOut(error)));
  if (error) return std::unexpected(error_from(error.get(), operation, Stage::Service));
  return items;
}

std::expected<void, Error> delete_item(Operation& operation, SecretItem* item) {
  ErrorPtr error;
  auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_item_delete(item, operation.cancellable(), callback, data);
  });
  if (secret_item_delete_finish(item, result.get(), ErrorOut(error)) != FALSE) return {};
  if (!operation.timed_out() && error && is_vanished_item(error.get())) return {};  // gone either way
  return std::unexpected(error_from(error.get(), operation, Stage::Item));
}

// Writers of one entry in this process take turns, so that two of them can't
// both find no item and both create one.
std::mutex& writer_lock(const Entry& entry) {
  static std::mutex registry_lock;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<std::mutex>> locks;
  std::lock_guard guard(registry_lock);
  auto& slot = locks[{entry.service, entry.account}];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

// ---------------------------------------------------------------------------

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
  Operation operation(options_.answer_timeout, options_.prompt_timeout);
  // A failure is left for the first real call, which tries again.
  (void)connect(*shared_, operation);
}

std::expected<std::string, Error> SecretServiceStore::get_password(const Entry& entry) const {
  if (auto valid = check_attributes(entry); !valid) return std::unexpected(valid.error());

  Operation operation(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  return with_service(*shared_, operation, [&](SecretService* service) -> std::expected<std::string, Error> {
    // The first match, unlocked ones first; a locked one is offered to the
    // desktop's unlock prompt. (Not secret_service_lookup(): libsecret 0.20
    // leaks the reply of every lookup that finds a secret.)
    ErrorPtr error;
    auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_search(service, &credential_schema(), attributes.get(),
                            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                            operation.cancellable(), callback, data);
    });
    ItemListPtr items(secret_service_search_finish(service, result.get(), ErrorOut(error)));
    if (error) return std::unexpected(error_from(error.get(), operation, Stage::Service));
    if (!items) return std::unexpected(no_entry_error());

    auto* item = static_cast<SecretItem*>(items->data);
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) {
      // Unlock prompt dismissed or unavailable: the item stays locked.
      if (secret_item_get_locked(item) != FALSE)
        return std::unexpected(platform_failure_error("Cannot get secret of a locked item"));
      if (operation.timed_out()) return std::unexpected(error_from(nullptr, operation, Stage::Service));
      return std::unexpected(platform_failure_error("Cannot get secret of the item"));
    }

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

  std::lock_guard writer(writer_lock(entry));
  Operation operation(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  SecretValuePtr value(
      secret_value_new(secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

  return with_service(*shared_, operation, [&](SecretService* service) -> std::expected<void, Error> {
    auto items = search_all(operation, service, attributes.get());
    if (!items) return std::unexpected(items.error());
    ErrorPtr error;

    if (!*items) {
      const std::string label = options_.label_prefix + ": " + entry.account;
      // Into the default collection; libsecret unlocks it (prompt) or creates
      // it when needed.
      auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_store(service, &credential_schema(), attributes.get(), nullptr, label.c_str(), value.get(),
                             operation.cancellable(), callback, data);
      });
      if (secret_service_store_finish(service, result.get(), ErrorOut(error)) == FALSE)
        return std::unexpected(error_from(error.get(), operation, Stage::Service));
      return {};
    }

    // Keep the first item (unlocked ones come first) and drop the others
    // before writing, so that a failure leaves no half-done state.
    auto* keep = static_cast<SecretItem*>(items->get()->data);
    for (GList* node = items->get()->next; node != nullptr; node = node->next) {
      if (auto deleted = delete_item(operation, static_cast<SecretItem*>(node->data)); !deleted)
        return std::unexpected(deleted.error());
    }
    auto result = operation.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_item_set_secret(keep, value.get(), operation.cancellable(), callback, data);
    });
    if (secret_item_set_secret_finish(keep, result.get(), ErrorOut(error)) == FALSE)
      return std::unexpected(error_from(error.get(), operation, Stage::Item));
    return {};
  });
}

std::expected<void, Error> SecretServiceStore::delete_credential(const Entry& entry) const {
  if (auto valid = check_attributes(entry); !valid) return std::unexpected(valid.error());

  std::lock_guard writer(writer_lock(entry));
  Operation operation(options_.answer_timeout, options_.prompt_timeout);
  HashTablePtr attributes = attributes_for(entry);
  return with_service(*shared_, operation, [&](SecretService* service) -> std::expected<void, Error> {
    auto items = search_all(operation, service, attributes.get());
    if (!items) return std::unexpected(items.error());
    if (!*items) return std::unexpected(no_entry_error());

    for (GList* node = items->get(); node != nullptr; node = node->next) {
      if (auto deleted = delete_item(operation, static_cast<SecretItem*>(node->data)); !deleted)
        return std::unexpected(deleted.error());
    }
    return {};
  });
}

}  // namespace credentials
