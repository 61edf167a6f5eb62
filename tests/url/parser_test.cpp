// Behaviour the WPT data does not pin down: the C++ API itself, UTF-8 input
// (the WPT data is UTF-16 text), and when ICU is (not) involved.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host.hpp"
#include "support.hpp"

namespace {

using url::HostType;
using url_test::parse_exact;

TEST(UrlApi, TypicalSessionUrlsExposeTheirComponents) {
  const struct {
    const char* input;
    const char* href;
    const char* host;
    const char* hostname;
    std::optional<std::uint16_t> port;
    const char* pathname;
    const char* search;
    const char* hash;
    const char* origin;
    HostType host_type;
  } cases[] = {
      {"https://RMM.Example.com/dashboard", "https://rmm.example.com/dashboard", "rmm.example.com", "rmm.example.com",
       std::nullopt, "/dashboard", "", "", "https://rmm.example.com", HostType::Domain},
      {"https://rmm.example.com:8443/rd/session?id=42&view=full#top", "https://rmm.example.com:8443/rd/session?id=42&view=full#top",
       "rmm.example.com:8443", "rmm.example.com", 8443, "/rd/session", "?id=42&view=full", "#top",
       "https://rmm.example.com:8443", HostType::Domain},
      {"https://rmm.example.com:443/", "https://rmm.example.com/", "rmm.example.com", "rmm.example.com", std::nullopt, "/",
       "", "", "https://rmm.example.com", HostType::Domain},
      {"http://10.0.0.7:8080/api", "http://10.0.0.7:8080/api", "10.0.0.7:8080", "10.0.0.7", 8080, "/api", "", "",
       "http://10.0.0.7:8080", HostType::Ipv4},
      {"https://[FE80::0:1]/x", "https://[fe80::1]/x", "[fe80::1]", "[fe80::1]", std::nullopt, "/x", "", "",
       "https://[fe80::1]", HostType::Ipv6},
      {"wss://rmm.example.com/ws?token=a b", "wss://rmm.example.com/ws?token=a%20b", "rmm.example.com", "rmm.example.com",
       std::nullopt, "/ws", "?token=a%20b", "", "wss://rmm.example.com", HostType::Domain},
      {"file:///tmp/x", "file:///tmp/x", "", "", std::nullopt, "/tmp/x", "", "", "null", HostType::Empty},
      {"mailto:help@example.com", "mailto:help@example.com", "", "", std::nullopt, "help@example.com", "", "", "null",
       HostType::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto u = parse_exact(c.input);
    ASSERT_TRUE(u) << url::message(u.error());
    EXPECT_EQ(u->href(), c.href);
    EXPECT_EQ(u->host(), c.host);
    EXPECT_EQ(u->hostname(), c.hostname);
    EXPECT_EQ(u->port_number(), c.port);
    EXPECT_EQ(u->pathname(), c.pathname);
    EXPECT_EQ(u->search(), c.search);
    EXPECT_EQ(u->hash(), c.hash);
    EXPECT_EQ(u->origin(), c.origin);
    EXPECT_EQ(u->host_type(), c.host_type);
  }
}

// search() and hash() are "" for an empty query or fragment, as in the URL
// API; has_query()/has_fragment() still tell them from absent ones.
TEST(UrlApi, EmptyQueryAndFragmentAreStillPresent) {
  const auto empty = parse_exact("https://h/p?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_TRUE(empty->has_query());
  EXPECT_TRUE(empty->has_fragment());
  const auto none = parse_exact("https://h/p");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_query());
  EXPECT_FALSE(none->has_fragment());
}

TEST(UrlApi, ViewsIntoACopyOutliveTheOriginal) {
  std::optional<url::Url> copy;
  {
    const auto u = parse_exact("https://user:pw@example.com:8443/a?b#c");
    ASSERT_TRUE(u);
    copy = *u;
  }
  EXPECT_EQ(copy->username(), "user");
  EXPECT_EQ(copy->password(), "pw");
  EXPECT_EQ(copy->host(), "example.com:8443");
  EXPECT_EQ(*copy, *parse_exact("https://user:pw@example.com:8443/a?b#c"));
}

// The parser takes UTF-8; ill-formed sequences count as U+FFFD, one per
// maximal ill-formed subsequence, which then gets percent-encoded.
TEST(UrlUtf8, IllFormedSequencesBecomeReplacementCharacters) {
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"https://h/\xC3\xA9", "https://h/%C3%A9"},                       // well-formed
      {"https://h/\xFF", "https://h/%EF%BF%BD"},                        // never a lead byte
      {"https://h/\xE2\x82", "https://h/%EF%BF%BD"},                    // truncated, one subpart
      {"https://h/\xE2\x82x", "https://h/%EF%BF%BDx"},                  // truncated before ASCII
      {"https://h/\xED\xA0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // a surrogate: three
      {"https://h/\xC0\xAF", "https://h/%EF%BF%BD%EF%BF%BD"},           // overlong
      {"https://h/?\xF4\x90\x80\x80", "https://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // above U+10FFFF
      {"https://h/#\x80", "https://h/#%EF%BF%BD"},
      {"sc:\xF0\x9F\x98", "sc:%EF%BF%BD"},
      {"sc://\xE9/", "sc://%EF%BF%BD/"},  // opaque host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto u = parse_exact(c.input);
    ASSERT_TRUE(u) << url::message(u.error());
    EXPECT_EQ(u->href(), c.href);
  }
}

// Plain ASCII hosts never reach ICU, whatever they look like; others do.
TEST(UrlHosts, AsciiHostsDoNotCallIcu) {
  const auto before = url::detail::idna_call_count();
  for (const char* input : {"https://rmm.example.com/", "https://RMM.EXAMPLE.COM/", "http://xn--bcher-kva.de/",
                            "http://xn--a.com/", "http://a%62c.com/", "http://0x7f.1/", "https://h:8443/",
                            "http://a.b.c.xn--pokxncvks/"}) {
    EXPECT_TRUE(parse_exact(input)) << input;
  }
  EXPECT_EQ(url::detail::idna_call_count(), before);
  ASSERT_TRUE(parse_exact("https://b\xC3\xBC" "cher.de/"));
  EXPECT_EQ(url::detail::idna_call_count(), before + 1);
  // Percent-encoded UTF-8 is a non-ASCII domain too.
  const auto decoded = parse_exact("https://b%C3%BCcher.de/");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->hostname(), "xn--bcher-kva.de");
  EXPECT_EQ(url::detail::idna_call_count(), before + 2);
}

// An all-ASCII domain is kept (lower-cased) even when its "xn--" labels are
// not valid Punycode: the standard falls back to the input there, so that
// real sites with such names keep working.
TEST(UrlHosts, AsciiPunycodeLabelsPassThroughUnchecked) {
  for (const char* input : {"https://xn--a.com/", "https://XN--A.com/", "https://xn--/"}) {
    const auto u = parse_exact(input);
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->href(), std::string(input == std::string("https://XN--A.com/") ? "https://xn--a.com/" : input));
  }
}

TEST(UrlResolution, ReferencesResolveAgainstTheBase) {
  const auto base = parse_exact("https://user@rmm.example.com:8443/a/b/c?q#f");
  ASSERT_TRUE(base);
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"d", "https://user@rmm.example.com:8443/a/b/d"},
      {"../d", "https://user@rmm.example.com:8443/a/d"},
      {"../../../../d", "https://user@rmm.example.com:8443/d"},
      {"/d", "https://user@rmm.example.com:8443/d"},
      {"?x", "https://user@rmm.example.com:8443/a/b/c?x"},
      {"#x", "https://user@rmm.example.com:8443/a/b/c?q#x"},
      {"", "https://user@rmm.example.com:8443/a/b/c?q"},
      {"//other/p", "https://other/p"},
      {"https:d", "https://user@rmm.example.com:8443/a/b/d"},
      {"http:d", "http://d/"},
      {"wss://x/", "wss://x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto u = parse_exact(c.input, &*base);
    ASSERT_TRUE(u) << url::message(u.error());
    EXPECT_EQ(u->href(), c.href);
  }
  const auto opaque = parse_exact("mailto:a@b?subject=x");
  ASSERT_TRUE(opaque);
  const auto fragment = parse_exact("#f", &*opaque);
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->href(), "mailto:a@b?subject=x#f");
  EXPECT_TRUE(fragment->has_opaque_path());
}

// Both decoders over the same inputs: the lenient one keeps a stray "%",
// the strict one refuses the whole text.
TEST(UrlPercentDecoding, LenientKeepsAStrayPercentStrictRefusesIt) {
  struct Case {
    std::string_view in;
    std::string lenient;
    std::optional<std::string> strict;
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain+text", "plain+text", "plain+text"},
      {"%41%62", "Ab", "Ab"},
      {"%2525", "%25", "%25"},
      {"caf%C3%A9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"100%", "100%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"%4g%41", "%4gA", std::nullopt},
      {"%%41", "%A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(url::percent_decode(c.in), c.lenient);
    EXPECT_EQ(url::percent_decode_strict(c.in), c.strict);
  }
}

}  // namespace
