/*
 * Sorts errors by domain and code, then turns a failed step into the store's error. The predicates
 * build on one another: an unreachable service or a foreign owner of the name also counts as a
 * stale connection. error_from() first notes staleness on the call, which with_service() reads to
 * decide on a second try; then a passed deadline outranks the error, and last the stage picks the
 * kind of failure.
 */
#include "errors.hpp"

#include <libsecret/secret.h>

#include <string_view>

#include "qxglib/handles.hpp"

namespace credentials::secret_service {

// Needs a non-null error, as do the other predicates. Codes are only unique within a domain, so
// the domain is compared first.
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
      // Cancelled and busy land here, so an unlock refused because another prompt is up does not
      // count as unreachable.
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

bool is_vanished_item(const GError* error) {
  return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) || is_not_secret_service(error);
}

bool is_stale_connection(const GError* error) {
  if (is_unreachable(error) || is_not_secret_service(error)) return true;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return true;
  // Null for an error that did not come from the remote side, hence the check before comparing
  // names.
  const qxglib::GCharPtr remote(g_dbus_error_get_remote_error(error));
  return remote && std::string_view(remote.get()) == "org.freedesktop.Secret.Error.NoSession";
}

std::string platform_message(const GError* error) {
  // Stripping rewrites the message in place, so it is done on a copy.
  const qxglib::GErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message != nullptr ? std::string(copy->message)
                                  : std::string("error code ") + std::to_string(copy->code);
}

Error error_from(const GError* error, Call& call, Stage stage) {
  if (error != nullptr && is_stale_connection(error)) call.connection_went_stale();
  // Must come before the error is looked at: a step ended by the deadline may report plain
  // cancellation, or null from get_password().
  if (call.timed_out()) {
    // We cancelled: the service stayed silent, or nobody answered the prompt.
    if (call.timed_out_in_prompt()) return platform_failure_error("the unlock prompt was not answered");
    return no_storage_access_error("Timeout was reached");
  }
  if (error == nullptr) return platform_failure_error("unknown error");  // libsecret broke its contract
  const std::string detail = platform_message(error);
  // For example, "unknown method" gives no storage access at Stage::Service but a platform failure
  // at Stage::Item; at Stage::Connect each error means no access.
  if (stage == Stage::Connect || is_unreachable(error) || (stage == Stage::Service && is_not_secret_service(error)))
    return no_storage_access_error(detail);
  return platform_failure_error(detail);
}

}  // namespace credentials::secret_service
