#define G_LOG_DOMAIN "qx-shell"
// Certificates a window meets that cannot be verified: one the user trusted
// in an earlier run is looked up in the store (on a worker) and applied
// without asking again; any other puts the certificate page on show, whose
// "Trust" allows it for its host and keeps it for later runs.

#include <optional>
#include <utility>

#include "engine_errors.hpp"
#include "main_loop.hpp"
#include "recovery_window.hpp"

namespace shell::gtk {

void WindowState::trust() {
  if (!certificate || host.empty()) return;
  shared->allow(host, certificate.get());
  const CertificateExceptions* store = shared->store;
  if (!store) return;
  std::string pem = certificate_pem(certificate.get());
  shared->spawn([store, host = host, pem = std::move(pem)] {
    if (auto kept = store->remember(host, pem); !kept)
      g_warning("%s", exception_not_kept_text(host, kept.error()).c_str());
  });
}

namespace {

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate* presented, GTlsCertificateFlags errors,
                       gpointer data) {
  auto* self = static_cast<WindowState*>(data);
  const std::string failed = uri ? uri : "";
  const unsigned generation = ++self->generation;
  const std::string host = exception_host(failed);
  const CertificateExceptions* store = self->shared->store;
  const bool tried = self->applied_from_store && g_tls_certificate_is_same(self->applied_from_store.get(), presented);
  if (!store || host.empty() || tried) {
    self->show_certificate(failed, presented, errors);
    return TRUE;
  }
  // A certificate the user trusted in an earlier run, for a host other than
  // the one applied at start-up: look it up before asking again. The
  // certificate stays on the main thread; the worker sees the host only.
  self->pending = GObjectPtr<GTlsCertificate>::retain(presented);
  std::weak_ptr<WindowState> weak = self->weak_from_this();
  self->shared->spawn([store, weak, generation, host, failed, errors] {
    std::optional<std::string> kept = store->find(host);
    post_to_main([weak, generation, host, failed, errors, kept = std::move(kept)] {
      auto state = weak.lock();
      if (!state || state->generation != generation || !state->pending) return;
      auto presented_again = std::exchange(state->pending, {});
      if (kept) {
        auto trusted = certificate_from_pem(*kept);
        if (trusted && g_tls_certificate_is_same(trusted.get(), presented_again.get())) {
          state->applied_from_store = presented_again;
          state->shared->allow(host, presented_again.get());
          state->load(failed);
          return;
        }
      }
      state->show_certificate(failed, presented_again.get(), errors);
    });
  });
  return TRUE;
}

}  // namespace

void watch_certificates(WindowState& state) {
  g_signal_connect(state.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &state);
}

}  // namespace shell::gtk
