#pragma once
// WebKit's and GIO's errors and certificates as the failure page's kinds and
// facts (shell_backend/failure_wording.hpp). Main thread only.

#include <gio/gio.h>

#include <string>

#include "gobject_ptr.hpp"
#include "shell_backend/failure_wording.hpp"

namespace shell::gtk {

// Whether a load's error is no failure to show: a load that was cancelled
// (another one replaced it, or the engine dropped it), one that became a
// download, one a plug-in took over.
[[nodiscard]] bool is_not_a_failure(const GError* error);
// Whether the load was cancelled, by WebKit or in the network library.
[[nodiscard]] bool is_cancelled(const GError* error);

// The kind of a load's error, for the errors a user meets when a server is
// out of reach; anything else is LoadError::Other, told in WebKit's words.
[[nodiscard]] LoadError load_error_kind(const GError* error);

[[nodiscard]] CertificateFacts certificate_facts(GTlsCertificate* presented, GTlsCertificateFlags errors);

// The certificate as PEM text, to be kept; and back.
[[nodiscard]] std::string certificate_pem(GTlsCertificate* certificate);
[[nodiscard]] GObjectPtr<GTlsCertificate> certificate_from_pem(const std::string& pem);

}  // namespace shell::gtk
