#pragma once
// The credential store on the freedesktop.org Secret Service (gnome-keyring,
// KWallet, KeePassXC), through libsecret.
//
// Items: attributes exactly `service` and `account` (the schema name is not
// matched, so `secret-tool lookup service S account A` finds the same items),
// a label "<label_prefix>: <account>", new items in the default collection.
// Reads take the first matching item; writes and deletes leave exactly one,
// resp. no, item per (service, account), even when another client made
// several.
//
// Threads: every operation may run on any thread, several at once. Each call
// does its D-Bus traffic on a private GMainContext that it owns for the
// duration of the call; it never iterates the thread's default context, so it
// is safe on the GTK main thread. Calls block their thread:
//  - while the service does not answer, at most `answer_timeout`; then a read
//    gives an error (the SettingsStore reads it as nothing) and a write
//    "Couldn't access platform secure storage: ...";
//  - while the desktop's unlock prompt of the call is in front of the user (a
//    locked collection), until the user answers it or `prompt_timeout`
//    passes, when the prompt is dismissed. A prompt counts as in front of
//    the user once the service has taken it and no other prompt of this
//    process is up; until then the answer time-out applies, and a call whose
//    prompt waits behind another one gives up after it.
// Writers of the same (service, account) within this process are serialised;
// on the thread that runs the default main context (the UI thread), a write
// that would have to wait for another one fails at once with "Couldn't
// access platform secure storage: another write of this entry is in
// progress".
//
// The store keeps one connection to the service (proxy and session) for all
// its calls, opened by the first call or by connect_ahead(); a call that
// finds it stale (the daemon restarted or went away) reconnects and runs
// again once. No lock is held while the connection is opened; the thread
// that runs the default main context never waits for another thread's open. No value or item is kept between calls: each call asks the
// service. Secret values are never logged.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "credentials/credential_store.hpp"

namespace credentials {

class SecretServiceStore final : public CredentialStore {
 public:
  struct Options {
    std::string label_prefix;                  // e.g. "QX Remote Desktop"
    std::chrono::milliseconds answer_timeout;  // service silent this long: give up
    std::chrono::milliseconds prompt_timeout;  // unlock prompt unanswered this long: dismiss it
  };
  // label_prefix "QX Remote Desktop", answer_timeout 3 s, prompt_timeout 5 min.
  [[nodiscard]] static Options default_options();

  SecretServiceStore();
  explicit SecretServiceStore(Options options);
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  // Opens the connection now (blocking, within answer_timeout), so that the
  // first call does not wait for it. A failure is left for that call.
  void connect_ahead() const override;

  // The connection all calls share; defined with the backend.
  struct Shared;

  [[nodiscard]] std::expected<std::string, Error> get_password(const Entry& entry) const override;
  [[nodiscard]] std::expected<void, Error> set_password(const Entry& entry,
                                                       std::string_view secret) const override;
  [[nodiscard]] std::expected<void, Error> delete_credential(const Entry& entry) const override;

 private:
  Options options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace credentials
