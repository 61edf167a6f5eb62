// SettingsStore semantics against the in-memory credential store: no cache,
// no trimming, byte-exact values, reads that never fail, removes that only
// fail when the entry cannot be formed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes/memory_credential_store.hpp"
#include "settings/settings_store.hpp"

namespace {

using credentials::Error;
using settings::RECENT_MACHINE_URL;
using settings::SERVER_URL;
using settings::SettingsStore;

// Shared by the fixture's store lookups and the settings under test, which must agree on the
// service name to see the same entries.
constexpr std::string_view APP_ID = "com.tolvarine.qxrd";

class SettingsStoreTest : public testing::Test {
 protected:
  // Looks into the credential store directly, so a check does not depend on read_setting. The
  // marker keeps a missing entry distinct from a stored empty string.
  std::string stored(std::string_view key) const {
    return store_.stored(std::string(APP_ID), std::string(key)).value_or("<absent>");
  }

  // Must be declared before settings_, which is constructed from it.
  fakes::MemoryCredentialStore store_;
  SettingsStore settings_{store_, std::string(APP_ID)};
};

TEST_F(SettingsStoreTest, NeverWrittenKeyReadsAsNothing) {
  EXPECT_EQ(settings_.read_setting(SERVER_URL), std::nullopt);
  EXPECT_EQ(settings_.read_setting(RECENT_MACHINE_URL), std::nullopt);
}

// Each value overwrites the previous one under the same key, then is compared twice: in the store
// itself and through read_setting.
TEST_F(SettingsStoreTest, ValuesRoundTripByteForByte) {
  using namespace std::string_view_literals;
  // 20 + 1,048,576 bytes, to show that a value of over a megabyte is neither cut nor refused. It
  // is a named string because the array below holds only views.
  const std::string long_value = "https://rmm.example/" + std::string(1 << 20, 'x');
  // The sv suffix keeps the full length: "nul\0inside" is 10 bytes, where a plain C string would
  // end after 3. The literal with \xBC is split because the following 'c' is a hex digit and would
  // be taken into the escape.
  const std::string_view values[] = {
      "https://rmm.example.com"sv,
      " https://rmm.example.com"sv,  // leading space kept
      "https://rmm.example.com/ "sv,  // trailing space kept
      "https://rmm.example.com/"sv,  // trailing slash kept
      "///"sv,
      "https://b\xC3\xBC" "cher.example/\xE6\x97\xA5\xE6\x9C\xAC?q=\xE2\x9C\x93"sv,
      ""sv,
      "line\nbreak\ttab"sv,
      "nul\0inside"sv,
      long_value,
  };
  for (const auto value : values) {
    // Limits the trace to 40 bytes so that a failure does not print the megabyte value; substr
    // accepts shorter values as they are.
    SCOPED_TRACE(std::string(value.substr(0, 40)));
    ASSERT_TRUE(settings_.write_setting(SERVER_URL, value).has_value());
    EXPECT_EQ(stored(SERVER_URL), value);  // stored under the app id and key, as given
    // The empty string has to come back as a present, empty value and not as nullopt, which stands
    // for nothing stored.
    EXPECT_EQ(settings_.read_setting(SERVER_URL), std::string(value));
  }
}

TEST_F(SettingsStoreTest, WritingOneKeyLeavesTheOther) {
  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://server.example").has_value());
  ASSERT_TRUE(settings_.write_setting(RECENT_MACHINE_URL, "https://server.example/rd/7").has_value());

  // Both keys exist by now, so each overwrite is checked against a value that could be damaged,
  // first in one direction and then in the other.
  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://other.example").has_value());
  EXPECT_EQ(settings_.read_setting(RECENT_MACHINE_URL), "https://server.example/rd/7");

  ASSERT_TRUE(settings_.write_setting(RECENT_MACHINE_URL, "https://other.example/rd/8").has_value());
  EXPECT_EQ(settings_.read_setting(SERVER_URL), "https://other.example");
}

TEST_F(SettingsStoreTest, ReadsSeeChangesMadeBehindTheirBack) {
  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://one.example").has_value());
  ASSERT_EQ(settings_.read_setting(SERVER_URL), "https://one.example");

  store_.put(std::string(APP_ID), std::string(SERVER_URL), "https://two.example");
  EXPECT_EQ(settings_.read_setting(SERVER_URL), "https://two.example");

  const credentials::Entry entry{std::string(APP_ID), std::string(SERVER_URL)};
  // Deleted beneath settings_ as well: a removal must be noticed just as a new value is.
  ASSERT_TRUE(store_.delete_credential(entry).has_value());
  EXPECT_EQ(settings_.read_setting(SERVER_URL), std::nullopt);
}

TEST_F(SettingsStoreTest, FailedWriteGivesTheStoreTextUnchanged) {
  const Error errors[] = {
      {Error::Kind::PlatformFailure, "Platform secure storage failure: Cannot create an item in a locked collection"},
      {Error::Kind::NoStorageAccess,
       "Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided by any .service "
       "files"},
  };
  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://kept.example").has_value());
  for (const auto& error : errors) {
    SCOPED_TRACE(error.text);
    store_.fail_writes_with = error;
    // Uses a different value from the stored one, so a write that reported failure but still took
    // effect would show in the read below.
    auto result = settings_.write_setting(SERVER_URL, "https://lost.example");
    ASSERT_FALSE(result.has_value());
    // write_setting reports only the text; the error's kind does not reach the caller.
    EXPECT_EQ(result.error(), error.text);
    store_.fail_writes_with.reset();
    EXPECT_EQ(settings_.read_setting(SERVER_URL), "https://kept.example");
  }
}

TEST_F(SettingsStoreTest, EveryReadFailureReadsAsNothing) {
  // A value is present throughout the loop, so nullopt there can only come from the failed read. A
  // caller therefore cannot tell a failure from a key that was never written.
  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://kept.example").has_value());
  const Error errors[] = {
      {Error::Kind::NoStorageAccess, "Couldn't access platform secure storage: Timeout was reached"},
      {Error::Kind::PlatformFailure, "Platform secure storage failure: something else"},
  };
  for (const auto& error : errors) {
    SCOPED_TRACE(error.text);
    store_.fail_reads_with = error;
    EXPECT_EQ(settings_.read_setting(SERVER_URL), std::nullopt);
  }
  // Must come before the next check, which would otherwise get its nullopt from the leftover
  // failure and prove nothing about the bytes.
  store_.fail_reads_with.reset();

  // A secret another program stored that is not UTF-8.
  store_.put(std::string(APP_ID), std::string(RECENT_MACHINE_URL), "https://x\xFF\xFE");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the value is reported as nothing rather than
  // handed on damaged.
  EXPECT_EQ(settings_.read_setting(RECENT_MACHINE_URL), std::nullopt);
  // ...and a write replaces it.
  ASSERT_TRUE(settings_.write_setting(RECENT_MACHINE_URL, "https://fixed.example").has_value());
  EXPECT_EQ(settings_.read_setting(RECENT_MACHINE_URL), "https://fixed.example");
}

// Covers a missing entry, a failing store and an ordinary delete. Success therefore does not prove
// that the value is gone.
TEST_F(SettingsStoreTest, RemoveSucceedsWhateverTheDeleteMeets) {
  EXPECT_TRUE(settings_.remove_setting(SERVER_URL).has_value());  // nothing stored
  EXPECT_EQ(settings_.read_setting(SERVER_URL), std::nullopt);

  ASSERT_TRUE(settings_.write_setting(SERVER_URL, "https://server.example").has_value());
  store_.fail_writes_with = Error{Error::Kind::NoStorageAccess, "Couldn't access platform secure storage: gone"};
  EXPECT_TRUE(settings_.remove_setting(SERVER_URL).has_value());  // store unavailable
  store_.fail_writes_with.reset();

  // Repeated with the failure cleared, so the two checks below look at a delete that could take
  // effect.
  EXPECT_TRUE(settings_.remove_setting(SERVER_URL).has_value());
  EXPECT_EQ(settings_.read_setting(SERVER_URL), std::nullopt);
  // Asks the store itself, because read_setting would also give nullopt if the entry were there
  // but unreadable.
  EXPECT_EQ(stored(SERVER_URL), "<absent>");
}

// Leaves the service or the key empty, one at a time, and expects the same text from forming the
// entry, writing and removing.
TEST(SettingsStoreEntry, OnlyEntryFormingFailuresAreReportedByRemove) {
  struct Case {
    std::string service;
    std::string_view key;
    std::string_view text;
  } cases[] = {
      {"", SERVER_URL, "Attribute service is invalid: cannot be empty"},
      {std::string(APP_ID), "", "Attribute account is invalid: cannot be empty"},
  };
  fakes::MemoryCredentialStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Built anew for each case because the service name is given at construction.
    const SettingsStore settings(store, c.service);
    auto entry = settings.open_setting_entry(c.key);
    // Checked with ASSERT because calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error(), c.text);
    // Reading has no way to report the bad entry, so it gives nullopt as for any other failure.
    EXPECT_EQ(settings.read_setting(c.key), std::nullopt);
    auto written = settings.write_setting(c.key, "https://server.example");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.text);
    auto removed = settings.remove_setting(c.key);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), c.text);
  }
}

TEST(SettingsStoreEntry, FormsTheEntryFromTheAppIdAndTheKey) {
  fakes::MemoryCredentialStore store;
  const SettingsStore settings(store, std::string(APP_ID));
  // Both keys are tried, so an entry built with a fixed account instead of the key passed in would
  // fail for one of them.
  for (const auto key : {SERVER_URL, RECENT_MACHINE_URL}) {
    auto entry = settings.open_setting_entry(key);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->service, APP_ID);
    EXPECT_EQ(entry->account, key);
  }
}

}  // namespace
