/*
 * Sorts GLib and WebKit errors into a few kinds and reads a GTlsCertificate into plain values that
 * no longer depend on the GObject. Errors are told apart by domain and code together, since the
 * same number means different things in different domains. The certificate readers fetch GObject
 * properties, take ownership of what they are handed and copy it out. Nothing here keeps state
 * between calls, so the functions can be called in any order.
 */
#include "engine_errors.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace shell::gtk {

// The error must not be null, as its domain is read at once. A domain or code not listed ends as
// Other.
LoadError load_error_kind(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR)
    return error->code == G_RESOLVER_ERROR_NOT_FOUND ? LoadError::HostNotFound : LoadError::LookupFailed;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadError::Refused;
      case G_IO_ERROR_TIMED_OUT: return LoadError::TimedOut;
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadError::HostUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadError::NetworkDown;
      case G_IO_ERROR_CONNECTION_CLOSED: return LoadError::Closed;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED: return LoadError::Proxy;
      default: break;
    }
  }
  return LoadError::Other;
}

namespace {

// Translates bit by bit, so several problems survive together: UNKNOWN_CA with EXPIRED gives
// UNKNOWN_ISSUER | EXPIRED. No flags give 0, and a flag missing from the table is dropped.
CertificateProblems certificate_problems(GTlsCertificateFlags errors) {
  namespace p = certificate_problem;
  static constexpr std::pair<GTlsCertificateFlags, CertificateProblems> FLAGS[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, p::UNKNOWN_ISSUER}, {G_TLS_CERTIFICATE_BAD_IDENTITY, p::BAD_IDENTITY},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, p::NOT_ACTIVATED}, {G_TLS_CERTIFICATE_EXPIRED, p::EXPIRED},
      {G_TLS_CERTIFICATE_REVOKED, p::REVOKED},          {G_TLS_CERTIFICATE_INSECURE, p::INSECURE},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, p::OTHER},
  };
  CertificateProblems out = 0;
  for (const auto& [flag, problem] : FLAGS) {
    if (errors & flag) out |= problem;
  }
  return out;
}

// Only reads the time; the caller still owns it. Null becomes nullopt, not 0, which would be a
// real date in 1970.
std::optional<std::int64_t> unix_time(GDateTime* time) {
  if (!time) return std::nullopt;
  return g_date_time_to_unix(time);
}

// The property must be a string one, because g_object_get writes through a gchar pointer. An unset
// property comes back as empty text.
std::string property_text(GTlsCertificate* certificate, const char* name) {
  gchar* value = nullptr;
  g_object_get(certificate, name, &value, nullptr);
  GCharPtr owned(value);
  return owned ? std::string(owned.get()) : std::string();
}

// Hashes the DER bytes, not the PEM text, giving 64 lower-case hex digits.
std::optional<std::string> sha256_hex(GTlsCertificate* certificate) {
  GByteArray* der_out = nullptr;
  g_object_get(certificate, "certificate", &der_out, nullptr);
  const GUniquePtr<GByteArray> der(der_out);
  if (!der) return std::nullopt;
  GCharPtr hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len));
  return std::string(hex ? hex.get() : "");
}

}  // namespace

// g_error_matches is false for a null error, so null counts as not cancelled.
bool is_cancelled(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool is_not_a_failure(const GError* error) {
  return is_cancelled(error) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
         g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
}

CertificateFacts certificate_facts(GTlsCertificate* presented, GTlsCertificateFlags errors) {
  GDateTime* from_out = nullptr;
  GDateTime* until_out = nullptr;
  g_object_get(presented, "not-valid-before", &from_out, "not-valid-after", &until_out, nullptr);
  // g_object_get passed ownership of both dates; these free them after unix_time has read them
  // below.
  const GUniquePtr<GDateTime> from(from_out);
  const GUniquePtr<GDateTime> until(until_out);
  return CertificateFacts{.problems = certificate_problems(errors),
                          .subject = property_text(presented, "subject-name"),
                          .issuer = property_text(presented, "issuer-name"),
                          .valid_from = unix_time(from.get()),
                          .valid_until = unix_time(until.get()),
                          .sha256_hex = sha256_hex(presented)};
}

std::string certificate_pem(GTlsCertificate* certificate) { return property_text(certificate, "certificate-pem"); }

// Text that does not parse gives a null pointer and the error's details are dropped, so callers
// must check the result. The new certificate arrives with its own reference, hence adopt and not
// retain.
GObjectPtr<GTlsCertificate> certificate_from_pem(const std::string& pem) {
  GErrorPtr error;
  return GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, GErrorOut(error)));
}

}  // namespace shell::gtk
