// The platform-free parts every backend shares: forming entries, the error
// texts, and the UTF-8 check that stands between stored bytes and "text".

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "credentials/credential_store.hpp"

namespace {

using credentials::Error;

// entry() is the base class's; a store that can do nothing else is enough.
class NoStore final : public credentials::CredentialStore {
 public:
  std::expected<std::string, Error> get_password(const credentials::Entry&) const override {
    return std::unexpected(credentials::no_entry_error());
  }
  std::expected<void, Error> set_password(const credentials::Entry&, std::string_view) const override { return {}; }
  std::expected<void, Error> delete_credential(const credentials::Entry&) const override { return {}; }
};

// The row with both fields empty expects the service message, so the service has to be checked
// before the account.
TEST(CredentialEntry, FormsEntryOrNamesTheEmptyAttribute) {
  struct Case {
    // An empty error marks a row whose entry must form; any other text is the exact message
    // expected, and the loop picks its branch by it.
    std::string_view service, account, error;
  } cases[] = {
      {"com.tolvarine.qxrd", "server_url", ""},
      {" ", " ", ""},  // only emptiness is refused; nothing is trimmed
      {"", "server_url", "Attribute service is invalid: cannot be empty"},
      {"com.tolvarine.qxrd", "", "Attribute account is invalid: cannot be empty"},
      {"", "", "Attribute service is invalid: cannot be empty"},
  };
  const NoStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + "|" + std::string(c.account));
    auto entry = store.entry(c.service, c.account);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next lines dereference entry, and reading the value
      // of an expected that holds an error is undefined.
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->service, c.service);
      EXPECT_EQ(entry->account, c.account);
    } else {
      ASSERT_FALSE(entry.has_value());
      EXPECT_EQ(entry.error().kind, Error::Kind::Invalid);
      EXPECT_EQ(entry.error().text, c.error);
    }
  }
}

TEST(CredentialErrors, CarryTheirFixedWording) {
  // The two builders that take a detail put it unchanged after a fixed prefix, a colon and a
  // space; the two without an argument are compared whole.
  EXPECT_EQ(credentials::no_storage_access_error("The name org.freedesktop.secrets was not provided").text,
            "Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided");
  EXPECT_EQ(credentials::no_storage_access_error("x").kind, Error::Kind::NoStorageAccess);
  EXPECT_EQ(credentials::platform_failure_error("Cannot create an item in a locked collection").text,
            "Platform secure storage failure: Cannot create an item in a locked collection");
  EXPECT_EQ(credentials::platform_failure_error("x").kind, Error::Kind::PlatformFailure);
  EXPECT_EQ(credentials::no_entry_error().text, "No matching entry found in secure storage");
  EXPECT_EQ(credentials::bad_encoding_error().text, "Data is not UTF-8 encoded");
}

// Several rows sit on either side of a limit. ED 9F BF is U+D7FF and passes, while ED A0 80 would
// be the next code point, U+D800, and fails. F4 8F BF BF is U+10FFFF, while F4 90 80 80 would
// decode to 0x110000. The overlong C0 AF would give (0 << 6) | 2F, a slash that fits in one byte.
TEST(Utf8Check, AcceptsExactlyWellFormedUtf8) {
  using namespace std::string_view_literals;
  struct Case {
    // The sv suffix takes the length from the literal, so the NUL row arrives as three bytes; a
    // view built from a plain pointer would stop after the a. Where a literal is split before a
    // letter, the break ends the hex escape, which would otherwise take that letter as another
    // digit.
    std::string_view bytes;
    bool valid;
    const char* why;
  } cases[] = {
      {""sv, true, "empty"},
      {"https://rmm.example/ ///"sv, true, "ASCII"},
      {"a\0b"sv, true, "NUL is a character"},
      {"\xC2\x80"sv, true, "smallest 2-byte"},
      {"stra\xC3\x9F" "e \xE6\x97\xA5 \xE2\x9C\x93"sv, true, "2- and 3-byte"},
      {"\xED\x9F\xBF"sv, true, "U+D7FF, just below the surrogates"},
      {"\xEE\x80\x80"sv, true, "U+E000, just above the surrogates"},
      {"\xF0\x9F\x98\x80"sv, true, "4-byte emoji"},
      {"\xF4\x8F\xBF\xBF"sv, true, "U+10FFFF"},
      {"\xFF"sv, false, "never a UTF-8 byte"},
      {"\x80"sv, false, "stray continuation"},
      {"\xC0\xAF"sv, false, "overlong 2-byte"},
      {"\xC1\xBF"sv, false, "overlong 2-byte, top"},
      {"\xE0\x80\xAF"sv, false, "overlong 3-byte"},
      {"\xF0\x80\x80\xAF"sv, false, "overlong 4-byte"},
      {"\xED\xA0\x80"sv, false, "high surrogate U+D800"},
      {"\xED\xBF\xBF"sv, false, "low surrogate U+DFFF"},
      {"\xF4\x90\x80\x80"sv, false, "above U+10FFFF"},
      {"\xF5\x80\x80\x80"sv, false, "lead byte beyond F4"},
      {"\xE2\x9C"sv, false, "truncated at the end"},
      {"\xE2\x9C" "a"sv, false, "continuation replaced by ASCII"},
      {"ok\xC3"sv, false, "lead byte at the very end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // EXPECT carries on after a mismatch, so one run reports each failing row under its own why
    // text.
    EXPECT_EQ(credentials::is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
