#pragma once
// How GLib, GDBus and libsecret errors become the store's errors, and which
// of them say that the shared connection has gone stale.

#include <glib.h>

#include <string>

#include "call.hpp"
#include "credentials/credential_store.hpp"

namespace credentials::secret_service {

// Connect: reaching the service at all. Service: calls on the service
// object, where "unknown method" means whatever owns the name is no Secret
// Service. Item: calls on an item, where it means the item has gone.
enum class Stage { Connect, Service, Item };

// The service cannot be reached: not running, not activatable, gone mid-call.
[[nodiscard]] bool is_unreachable(const GError* error);
// What answers under the service's name is no Secret Service.
[[nodiscard]] bool is_not_secret_service(const GError* error);
// An item that another client (or call) deleted after our search found it.
[[nodiscard]] bool is_vanished_item(const GError* error);
// Errors that a restarted or vanished daemon gives for a connection opened
// before: calls to a bus name nobody owns any more, a session or object the
// new daemon never handed out.
[[nodiscard]] bool is_stale_connection(const GError* error);

// The message as the platform gives it, without GDBus's
// "GDBus.Error:<name>: " wrapping of remote errors.
[[nodiscard]] std::string platform_message(const GError* error);

// The store's error for a failed step of `call` (error may be null when
// libsecret failed without one); notes a stale connection on the call.
[[nodiscard]] Error error_from(const GError* error, Call& call, Stage stage);

}  // namespace credentials::secret_service
