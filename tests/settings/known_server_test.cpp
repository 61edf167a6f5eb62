// The server as the document judge knows it: read once, kept, and never
// read again after the store refused (a dismissed unlock prompt) until a
// settings command says what is stored.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/memory_credential_store.hpp"
#include "settings/known_server.hpp"
#include "settings/settings_store.hpp"

namespace {

using credentials::Error;
using settings::KnownServer;
using settings::KnownServerMemo;

// Entries are put under this service name and looked up under it; if the two differed, a stored
// server would read as absent.
constexpr std::string_view APP_ID = "com.tolvarine.qxrd";
// The two errors differ in how the memo treats them: after this one it stays at unknown without
// reading again, while after UNREACHABLE each judgement tries the store once more.
const Error DISMISSED{Error::Kind::PlatformFailure, "Platform secure storage failure: Cannot get secret of a locked item"};
const Error UNREACHABLE{Error::Kind::NoStorageAccess, "Couldn't access platform secure storage: Timeout was reached"};

// Stacks a memo on a settings store on a fake credential store, so a test can change or break the
// bottom layer and see through ask() what the memo still believes.
class KnownServerTest : public testing::Test {
 protected:
  // What one judgement was told, as "unknown", "nothing" or the URL.
  std::string ask() {
    // Remains only if the callback has not run by the time with_server returns. The lambda refers
    // to this local, so ask() suits only judgements that are answered before the call returns.
    std::string seen = "no answer";
    memo_.with_server([&](const KnownServer& server) {
      // known has to be tested first: an absent url means "nothing stored" only when the store
      // could be read.
      seen = !server.known ? "unknown" : server.url.value_or("nothing");
    });
    return seen;
  }
  // Writes beneath both settings_ and memo_, so the memo gets no notice of the change.
  void put(std::string value) { store_.put(std::string(APP_ID), "server_url", std::move(value)); }

  // Members are built in declaration order, and each of the next two is constructed from the one
  // before it, so the order must stay.
  fakes::MemoryCredentialStore store_;
  settings::SettingsStore settings_{store_, std::string(APP_ID)};
  KnownServerMemo memo_{settings_};
};

TEST_F(KnownServerTest, WhatWasReadIsKeptForTheRun) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<Error> failure;
    std::string first;
    // Separates a kept answer from a repeated one: the last two cases both say "unknown" three
    // times, and only 1 read against 3 tells them apart.
    std::size_t reads_after_three;  // three judgements
    std::string third;
  };
  const Case cases[] = {
      {"a stored server", "https://rmm.example.com", std::nullopt, "https://rmm.example.com", 1,
       "https://rmm.example.com"},
      {"nothing stored", std::nullopt, std::nullopt, "nothing", 1, "nothing"},
      {"prompt dismissed: unknown, never asked again", "https://rmm.example.com", DISMISSED, "unknown", 1, "unknown"},
      {"no answer, no prompt: asked again", "https://rmm.example.com", UNREACHABLE, "unknown", 3, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemoryCredentialStore store;
    // The failing cases store a server as well, so their "unknown" comes from the failure and not
    // from an empty store.
    if (c.stored) store.put(std::string(APP_ID), "server_url", *c.stored);
    store.fail_reads_with = c.failure;
    const settings::SettingsStore settings(store, std::string(APP_ID));
    const KnownServerMemo memo(settings);
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
      memo.with_server([&](const KnownServer& server) {
        seen.push_back(!server.known ? "unknown" : server.url.value_or("nothing"));
      });
    }
    // Stops here if no answer came, since front() and back() are undefined on an empty vector.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.front(), c.first);
    EXPECT_EQ(seen.back(), c.third);
    EXPECT_EQ(store.reads(), c.reads_after_three);
  }
}

TEST_F(KnownServerTest, AChangeByAnotherProgramIsNotReadMidRun) {
  put("https://a.example");
  EXPECT_EQ(ask(), "https://a.example");
  put("https://b.example");
  EXPECT_EQ(ask(), "https://a.example");
  EXPECT_EQ(store_.reads(), 1u);
}

TEST_F(KnownServerTest, SettingsCommandsReplaceWhatIsKept) {
  // Left in place until the reset below, so the answers after each learned() cannot have come from
  // the store.
  store_.fail_reads_with = DISMISSED;
  EXPECT_EQ(ask(), "unknown");
  // The user unlocks through a settings command, which read the server.
  EXPECT_TRUE(memo_.learned("https://rmm.example.com"));
  EXPECT_EQ(ask(), "https://rmm.example.com");
  // The result tells whether the kept state changed: unknown to a URL is true, the same URL again
  // is false, and the URL to nothing is true.
  EXPECT_FALSE(memo_.learned("https://rmm.example.com"));
  // An empty optional means "known to be nothing", which differs from the unknown state at the
  // start.
  EXPECT_TRUE(memo_.learned(std::nullopt));
  EXPECT_EQ(ask(), "nothing");
  // The one read is the refused one from the first ask(); failed reads count too.
  EXPECT_EQ(store_.reads(), 1u);

  // Cleared: what is left is read again, once.
  store_.fail_reads_with.reset();
  put("https://left.example");
  // Drops what is kept, so the next ask() reads the store and the one after it does not: 1 + 1 = 2
  // reads in all.
  memo_.forget();
  EXPECT_EQ(ask(), "https://left.example");
  EXPECT_EQ(ask(), "https://left.example");
  EXPECT_EQ(store_.reads(), 2u);
}

// A store whose reads wait until the test lets them go.
class HeldStore final : public credentials::CredentialStore {
 public:
  // Announces the read, then blocks until release(). Waiting gives up the mutex, so other threads
  // can still call reads() and release() meanwhile.
  std::expected<std::string, Error> get_password(const credentials::Entry&) const override {
    std::unique_lock lock(mutex_);
    ++reads_;
    // One condition variable serves both the "read begun" and the "released" waits, hence
    // notify_all throughout.
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return std::string("https://rmm.example.com");
  }
  std::expected<void, Error> set_password(const credentials::Entry&, std::string_view) const override { return {}; }
  std::expected<void, Error> delete_credential(const credentials::Entry&) const override { return {}; }

  // Returns once a read has begun, not once it has ended, and blocks for good if none ever begins.
  void wait_for_read() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reads_ > 0; });
  }
  void release() const {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::size_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // Mutable because the interface's methods are const and the test holds the store as a const
  // object.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::size_t reads_ = 0;
  mutable bool released_ = false;
};

TEST(KnownServerConcurrency, JudgementsDuringAReadShareItAndDoNotWait) {
  const HeldStore store;
  const settings::SettingsStore settings(store, std::string(APP_ID));
  const KnownServerMemo memo(settings);
  // Guards seen, which record fills on the reading thread while the test thread inspects it.
  std::mutex mutex;
  std::vector<std::string> seen;
  auto record = [&](const KnownServer& server) {
    std::lock_guard lock(mutex);
    seen.push_back(server.url.value_or("nothing"));
  };
  std::thread reader([&] { memo.with_server(record); });
  // Without this wait the test thread could reach with_server first and become the reader itself,
  // blocked with nobody left to call release().
  store.wait_for_read();
  // Returns at once: answered when the read ends, on the reading thread.
  memo.with_server(record);
  memo.with_server(record);
  {
    std::lock_guard lock(mutex);
    // An ASSERT here would return while the reader is still joinable, and destroying such a
    // std::thread terminates the process.
    EXPECT_TRUE(seen.empty());
  }
  store.release();
  // After the join all three answers must be in, so seen can be read below without the lock.
  reader.join();
  EXPECT_EQ(seen, std::vector<std::string>(3, "https://rmm.example.com"));
  EXPECT_EQ(store.reads(), 1u);
}

}  // namespace
