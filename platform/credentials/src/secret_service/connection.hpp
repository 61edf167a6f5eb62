#pragma once
// The connection to the service (proxy and session) that every call of a
// store shares, on any thread: opening it costs several round trips and a key
// exchange, more than a read itself. A call that finds it stale (the daemon
// went away or was restarted) drops it and runs again on a fresh one.
//
// No lock is held across a D-Bus round trip. One call at a time opens the
// connection for everyone; other worker threads wait for that open and take
// its outcome, while the thread that runs the default main context (the UI
// thread) never waits for another call: it opens a connection of its own.

#include <libsecret/secret.h>

#include <expected>
#include <memory>
#include <utility>

#include "call.hpp"
#include "credentials/credential_store.hpp"
#include "open_once.hpp"
#include "qxglib/handles.hpp"

namespace credentials::secret_service {

// A service proxy with its session open, and whether an earlier call opened
// it (so it may have gone stale since).
struct Service {
  qxglib::GObjectPtr<SecretService> proxy;
  bool reused;
};

class SharedConnection {
 public:
  SharedConnection() = default;
  ~SharedConnection();
  SharedConnection(const SharedConnection&) = delete;
  SharedConnection& operator=(const SharedConnection&) = delete;

  // The shared connection, opened within `call` when there is none yet.
  [[nodiscard]] std::expected<Service, Error> connect(Call& call);
  // Forgets `stale` unless another call has already replaced it.
  void drop(SecretService* stale);

 private:
  // A proxy with its session, and the context it was made in: its bus-name
  // watch lives there.
  struct Opened {
    qxglib::GObjectPtr<SecretService> proxy;
    std::shared_ptr<GMainContext> home;
    explicit operator bool() const noexcept { return static_cast<bool>(proxy); }
  };

  [[nodiscard]] static std::expected<Opened, Error> open(Call& call);
  // Lets the proxy go, then runs what its going queued on its home context
  // (the bus-name watch's clean-up), which nobody iterates otherwise.
  static void close(Opened opened);

  OpenOnce<Opened, Error> shared_;
};

// Runs `body(service)` on the shared connection. When that connection was
// opened by an earlier call and turns out stale (not a timeout: a silent
// daemon is not waited for twice), it is dropped and `body` runs once more
// on a fresh one, within the same deadline.
template <typename Body>
auto with_service(SharedConnection& shared, Call& call, Body&& body)
    -> decltype(body(static_cast<SecretService*>(nullptr))) {
  auto first = shared.connect(call);
  if (!first) return std::unexpected(first.error());
  auto result = body(first->proxy.get());
  if (result || !first->reused || call.timed_out() || !call.met_stale_connection()) return result;

  shared.drop(first->proxy.get());
  call.forget_stale_connection();
  auto second = shared.connect(call);
  if (!second) return std::unexpected(second.error());
  return body(second->proxy.get());
}

}  // namespace credentials::secret_service
