#pragma once
// The configured server as the document judge knows it: the stored server
// URL, read once and kept.
//
// Reading a locked keyring puts the desktop's unlock prompt in front of the
// user, and every page the windows show is judged, so a page that reloads
// itself could raise the prompt at will. So judging never asks twice:
//   - the first judgement reads the store; what it read is kept for the run;
//   - a read that fails after the store answered (the prompt dismissed, the
//     item still locked) leaves the server unknown, and no judgement reads
//     again; an unknown server has no pages;
//   - a read the store did not answer (unreachable, timed out) showed no
//     prompt and is not kept: the next judgement tries again;
//   - what a settings command reads, writes or clears (something the user
//     or the server's page asked for) replaces what is kept, so the user's
//     own unlock or Connect makes the server known again.
//
// Ownership: borrows the settings store, which must outlive it.
// Threads: any thread. `with_server` blocks its caller for the read it
// starts (run it on a worker); judgements that arrive while a read runs do
// not wait for it: they are answered on the reading thread when it ends.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_store.hpp"

namespace settings {

struct KnownServer {
  bool known = false;              // false: the store could not be read
  std::optional<std::string> url;  // when known: the stored URL, or nothing stored
};

class KnownServerMemo {
 public:
  explicit KnownServerMemo(const SettingsStore& settings);

  // Calls `then` once with the server as known, reading the store first if
  // nothing is kept (and no read is running).
  void with_server(std::function<void(const KnownServer&)> then) const;

  // A settings command read or wrote the server URL: this is what is stored
  // now. Returns whether that changes what was kept.
  bool learned(std::optional<std::string> url) const;

  // What is stored is not known any more (a command cleared it, and a
  // failed delete is not reported): the next judgement reads again.
  void forget() const;

 private:
  enum class State : std::uint8_t { Unread, Reading, Kept };

  const SettingsStore& settings_;
  mutable std::mutex mutex_;
  mutable State state_ = State::Unread;
  mutable KnownServer kept_;
  mutable std::uint64_t generation_ = 0;  // moves with every `learned` and `forget`
  mutable bool told_ = false;             // the last of them was `learned`
  mutable bool judged_unknown_ = false;   // a judgement was told "unknown" since the last `learned`
  mutable std::vector<std::function<void(const KnownServer&)>> waiting_;
};

}  // namespace settings
