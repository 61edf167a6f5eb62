#include "connection.hpp"

#include "errors.hpp"

namespace credentials::secret_service {
namespace {

// The UI thread runs the default main context; it must never wait for
// another thread's D-Bus traffic.
bool may_wait_for_others() { return g_main_context_is_owner(g_main_context_default()) == FALSE; }

}  // namespace

SharedConnection::~SharedConnection() { close(std::move(service_), std::move(home_)); }

std::expected<Service, Error> SharedConnection::connect(Call& call) {
  std::unique_lock guard(lock_);
  if (service_) return Service{service_, true};
  if (opening_ && may_wait_for_others()) {
    const std::uint64_t seen = opens_ended_;
    open_ended_.wait(guard, [&] { return opens_ended_ != seen; });
    if (service_) return Service{service_, true};
    if (last_failure_) return std::unexpected(*last_failure_);
  }
  // Either nobody is opening, or this thread may not wait: open here. Only
  // the first opener's outcome is what waiting threads get.
  const bool for_everyone = !opening_;
  opening_ = true;
  guard.unlock();

  auto opened = open(call);

  guard.lock();
  if (opened && !service_) {
    service_ = *opened;
    home_.reset(g_main_context_ref(call.context()));
  }
  if (for_everyone) {
    opening_ = false;
    if (!opened) last_failure_ = opened.error();
    ++opens_ended_;
    guard.unlock();
    open_ended_.notify_all();
  }
  if (!opened) return std::unexpected(opened.error());
  return Service{std::move(*opened), false};
}

std::expected<qxglib::GObjectPtr<SecretService>, Error> SharedConnection::open(Call& call) {
  qxglib::GErrorPtr error;
  auto result = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_open(prompting_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, call.cancellable(), callback,
                        data);
  });
  auto service = qxglib::GObjectPtr<SecretService>::adopt(secret_service_open_finish(result.get(), qxglib::GErrorOut(error)));
  if (!service) return std::unexpected(error_from(error.get(), call, Stage::Connect));
  return service;
}

void SharedConnection::drop(SecretService* stale) {
  qxglib::GObjectPtr<SecretService> service;
  MainContextPtr home;
  {
    std::lock_guard guard(lock_);
    if (service_.get() != stale) return;
    service = std::move(service_);
    home = std::move(home_);
  }
  close(std::move(service), std::move(home));
}

void SharedConnection::close(qxglib::GObjectPtr<SecretService> service, MainContextPtr home) {
  service.reset();
  if (!home) return;
  while (g_main_context_iteration(home.get(), FALSE)) {
  }
}

}  // namespace credentials::secret_service
