// Trusted server certificates in the credential store: which entry, which
// host at start-up, what is refused.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "certificates/trusted_certificates.hpp"
#include "memory_credential_store.hpp"
#include "settings/settings_store.hpp"

namespace {

using certificates::TrustedCertificates;

constexpr std::string_view APP_ID = "com.tolvarine.qxrd";

const std::string PEM_A = "-----BEGIN CERTIFICATE-----\nMIIBAAAA\n-----END CERTIFICATE-----\n";
const std::string PEM_B = "-----BEGIN CERTIFICATE-----\nMIIBBBBB\n-----END CERTIFICATE-----\n";

class TrustedCertificatesTest : public testing::Test {
 protected:
  void put(std::string_view account, std::string value) {
    store_.put(std::string(APP_ID), std::string(account), std::move(value));
  }
  std::optional<std::string> stored(std::string_view account) const {
    return store_.stored(std::string(APP_ID), std::string(account));
  }

  fakes::MemoryCredentialStore store_;
  settings::SettingsStore settings_{store_, std::string(APP_ID)};
  TrustedCertificates trusted_{settings_};
};

TEST_F(TrustedCertificatesTest, KeepsOneEntryPerLowerCaseHost) {
  ASSERT_TRUE(trusted_.remember("RMM.Example.COM", PEM_A));
  EXPECT_EQ(stored("tls_certificate:rmm.example.com"), PEM_A);
  EXPECT_EQ(trusted_.find("rmm.example.com"), PEM_A);
  EXPECT_EQ(trusted_.find("RMM.EXAMPLE.com"), PEM_A);

  // Trusting another certificate for the host replaces the first.
  ASSERT_TRUE(trusted_.remember("rmm.example.com", PEM_B));
  EXPECT_EQ(trusted_.find("rmm.example.com"), PEM_B);

  ASSERT_TRUE(trusted_.remember("[::1]", PEM_A));
  EXPECT_EQ(stored("tls_certificate:[::1]"), PEM_A);
  EXPECT_EQ(trusted_.find("other.example.com"), std::nullopt);
  EXPECT_EQ(trusted_.find(""), std::nullopt);
}

TEST_F(TrustedCertificatesTest, RefusesWhatIsNotAHostOrNotOneCertificate) {
  struct Case {
    std::string_view host;
    std::string pem;
  };
  const Case cases[] = {
      {"", PEM_A},
      {"rmm.example.com:8443", PEM_A},
      {"rmm.example.com/x", PEM_A},
      {"rmm.example.com", ""},
      {"rmm.example.com", "not a certificate"},
      {"rmm.example.com", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"rmm.example.com", PEM_A + PEM_B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " | " + c.pem);
    EXPECT_FALSE(trusted_.remember(c.host, c.pem));
  }
  EXPECT_EQ(stored("tls_certificate:rmm.example.com"), std::nullopt);

  // What another program left under the account is no certificate either.
  put("tls_certificate:rmm.example.com", "garbage");
  EXPECT_EQ(trusted_.find("rmm.example.com"), std::nullopt);
}

TEST_F(TrustedCertificatesTest, StoreFailuresAreReportedOrReadAsNothing) {
  put("tls_certificate:rmm.example.com", PEM_A);
  store_.fail_reads_with = credentials::no_storage_access_error("locked");
  EXPECT_EQ(trusted_.find("rmm.example.com"), std::nullopt);
  EXPECT_TRUE(trusted_.at_start().empty());

  store_.fail_writes_with = credentials::platform_failure_error("disk full");
  const auto kept = trusted_.remember("rmm.example.com", PEM_B);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "Platform secure storage failure: disk full");
}

TEST_F(TrustedCertificatesTest, StartUpAppliesTheConfiguredServersHostOnly) {
  put("tls_certificate:rmm.tolvarine.com", PEM_A);
  put("tls_certificate:127.0.0.1", PEM_B);
  put("tls_certificate:other.example", PEM_B);

  struct Case {
    std::optional<std::string> server_url;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  using Pair = std::pair<std::string, std::string>;
  const Case cases[] = {
      {std::nullopt, Pair{"rmm.tolvarine.com", PEM_A}},  // nothing stored: the default server
      {"https://127.0.0.1:8443/", Pair{"127.0.0.1", PEM_B}},
      {"https://RMM.Tolvarine.com/base/", Pair{"rmm.tolvarine.com", PEM_A}},
      {"not a url", Pair{"rmm.tolvarine.com", PEM_A}},
      {"https://nothing-kept.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server_url.value_or("<none>"));
    if (c.server_url) put("server_url", *c.server_url);
    const auto got = trusted_.at_start();
    if (!c.expected) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], *c.expected);
    }
  }
}

}  // namespace
