/*
 * Opens a libsecret proxy inside a call's own context and shares it through OpenOnce, then drains
 * that context once the proxy is let go.
 */
#include "connection.hpp"

#include "errors.hpp"

namespace credentials::secret_service {
SharedConnection::~SharedConnection() { close(shared_.take()); }

std::expected<Service, Error> SharedConnection::connect(Call& call) {
  auto got = shared_.get(!on_default_context_thread(), [&] { return open(call); });
  if (!got) return std::unexpected(got.error());
  // `reused` is also true for a thread that waited for another's open, so with_service() may retry
  // for it too.
  return Service{std::move(got->handle.proxy), got->reused};
}

std::expected<SharedConnection::Opened, Error> SharedConnection::open(Call& call) {
  qxglib::GErrorPtr error;
  auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_open(prompting_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, call.cancellable(), callback,
                        data);
  });
  auto proxy =
      qxglib::GObjectPtr<SecretService>::adopt(secret_service_open_finish(result.get(), qxglib::GErrorOut(error)));
  if (!proxy) return std::unexpected(error_from(error.get(), call, Stage::Connect));
  // The extra context reference outlives the Call, so close() can still iterate it later.
  return Opened{std::move(proxy),
                std::shared_ptr<GMainContext>(g_main_context_ref(call.context()), &g_main_context_unref)};
}

void SharedConnection::drop(SecretService* stale) {
  // Of two calls failing on one proxy, the second finds no match here and leaves any newer
  // connection alone.
  auto taken = shared_.take_if([&](const Opened& shared) { return shared.proxy.get() == stale; });
  if (taken) close(std::move(*taken));
}

void SharedConnection::close(Opened opened) {
  opened.proxy.reset();
  if (!opened.home) return;
  while (g_main_context_iteration(opened.home.get(), FALSE)) {
  }
}

}  // namespace credentials::secret_service
