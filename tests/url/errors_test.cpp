// Failure texts: every ParseError's message, and inputs that produce each.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support.hpp"

namespace {

using url::ParseError;
using url_test::parse_exact;

// The texts are shown to users after "bad url: " and must stay exactly so
// (note the typographic apostrophe, U+2019, in "doesn’t").
TEST(UrlMessages, EveryErrorHasItsExactText) {
  const struct {
    ParseError error;
    std::string_view text;
  } cases[] = {
      {ParseError::EmptyHost, "empty host"},
      {ParseError::InvalidInternationalDomain, "invalid international domain name"},
      {ParseError::InvalidPort, "invalid port number"},
      {ParseError::InvalidIpv4, "invalid IPv4 address"},
      {ParseError::InvalidIpv6, "invalid IPv6 address"},
      {ParseError::InvalidDomainCharacter, "invalid domain character"},
      {ParseError::RelativeWithoutBase, "relative URL without a base"},
      {ParseError::RelativeWithCannotBeABase, "relative URL with a cannot-be-a-base base"},
      {ParseError::CannotBeABaseHost, "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {ParseError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::message(c.error), c.text);
}

struct FailureCase {
  const char* input;
  const char* base;  // nullptr: none
  ParseError error;
};

// Inputs that must fail, with the text each must fail with.
const FailureCase FAILURES[] = {
    // No scheme and no base, or a base that cannot resolve a path.
    {"foo", nullptr, ParseError::RelativeWithoutBase},
    {"/dashboard", nullptr, ParseError::RelativeWithoutBase},
    {"", nullptr, ParseError::RelativeWithoutBase},
    {"//x", nullptr, ParseError::RelativeWithoutBase},
    {"#frag", nullptr, ParseError::RelativeWithoutBase},
    {"  \t\n ", nullptr, ParseError::RelativeWithoutBase},
    {"1http://a/", nullptr, ParseError::RelativeWithoutBase},
    {"foo", "mailto:someone@example.com", ParseError::RelativeWithCannotBeABase},
    {"/x", "data:text/plain,x", ParseError::RelativeWithCannotBeABase},
    {"?q", "sc:opaque", ParseError::RelativeWithCannotBeABase},
    // Special URLs need a host.
    {"http://", nullptr, ParseError::EmptyHost},
    {"https:", nullptr, ParseError::EmptyHost},
    {"https://:443", nullptr, ParseError::EmptyHost},
    {"http://user@/path", nullptr, ParseError::EmptyHost},
    {"http://user:pass@", nullptr, ParseError::EmptyHost},
    {"sc://:12/", nullptr, ParseError::EmptyHost},
    {"https://?q", nullptr, ParseError::EmptyHost},
    // A name that maps to nothing (U+00AD, soft hyphen; U+200B, zero width space).
    {"https://\xC2\xAD/", nullptr, ParseError::EmptyHost},
    {"https://%C2%AD/", nullptr, ParseError::EmptyHost},
    {"http://%C2%AD%E2%80%8B:8080/", nullptr, ParseError::EmptyHost},
    {"https://user@\xC2\xAD/", nullptr, ParseError::EmptyHost},
    // Forbidden code points, also when they only appear after percent-decoding.
    {"https://exa mple.com", nullptr, ParseError::InvalidDomainCharacter},
    {"http://a%20b/", nullptr, ParseError::InvalidDomainCharacter},
    {"http://a%2Fb/", nullptr, ParseError::InvalidDomainCharacter},
    {"http://a<b/", nullptr, ParseError::InvalidDomainCharacter},
    {"http://a^b/", nullptr, ParseError::InvalidDomainCharacter},
    {"http://a%25b/", nullptr, ParseError::InvalidDomainCharacter},
    {"http://\x7F.com/", nullptr, ParseError::InvalidDomainCharacter},
    {"sc://a b/", nullptr, ParseError::InvalidDomainCharacter},
    {"file://host:80/", nullptr, ParseError::InvalidDomainCharacter},
    {"https://www.lookout.net\xE2\xA9\xB4" "80/", nullptr, ParseError::InvalidDomainCharacter},  // U+2A74 maps to "::="
    // Domain to ASCII refuses the name.
    {"https://xn--a.\xC3\x9F/", nullptr, ParseError::InvalidInternationalDomain},  // bad Punycode beside "ß"
    {"https://\xE2\x80\x8D.example/", nullptr, ParseError::InvalidInternationalDomain},  // ZWJ without context
    {"https://\xD9\x8A" "a/", nullptr, ParseError::InvalidInternationalDomain},        // bidi rule
    {"https://%EF%BF%BD.com/", nullptr, ParseError::InvalidInternationalDomain},      // U+FFFD
    {"https://\xFF.com/", nullptr, ParseError::InvalidInternationalDomain},           // ill-formed UTF-8
    // Ports.
    {"http://example.com:99999", nullptr, ParseError::InvalidPort},
    {"http://example.com:65536/", nullptr, ParseError::InvalidPort},
    {"http://example.com:8o/", nullptr, ParseError::InvalidPort},
    {"http://example.com:-1/", nullptr, ParseError::InvalidPort},
    {"http://example.com:99999999999999999999/", nullptr, ParseError::InvalidPort},
    {"sc://h:x/", nullptr, ParseError::InvalidPort},
    // Hosts that end in a number but are not IPv4 addresses.
    {"http://1.2.3.4.5", nullptr, ParseError::InvalidIpv4},
    {"http://256.256.256.256/", nullptr, ParseError::InvalidIpv4},
    {"http://1.2.3.256/", nullptr, ParseError::InvalidIpv4},
    {"http://4294967296/", nullptr, ParseError::InvalidIpv4},
    {"http://0x100000000/", nullptr, ParseError::InvalidIpv4},
    {"http://1..2/", nullptr, ParseError::InvalidIpv4},
    {"http://09.1/", nullptr, ParseError::InvalidIpv4},
    {"http://foo.0x/", nullptr, ParseError::InvalidIpv4},
    // Bracketed hosts.
    {"http://[::1", nullptr, ParseError::InvalidIpv6},
    {"http://[::1]x/", nullptr, ParseError::InvalidIpv6},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, ParseError::InvalidIpv6},
    {"http://[1::2::3]/", nullptr, ParseError::InvalidIpv6},
    {"http://[::1.2.3]/", nullptr, ParseError::InvalidIpv6},
    {"http://[::1.2.3.04]/", nullptr, ParseError::InvalidIpv6},
    {"http://[:1]/", nullptr, ParseError::InvalidIpv6},
    {"http://[12345::]/", nullptr, ParseError::InvalidIpv6},
    {"sc://[x]/", nullptr, ParseError::InvalidIpv6},
};

TEST(UrlFailures, EachInputFailsWithItsText) {
  for (const auto& c : FAILURES) {
    SCOPED_TRACE(c.input);
    std::optional<url::Url> base;
    if (c.base != nullptr) base = *parse_exact(c.base);
    const auto result = parse_exact(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(result) << "parsed as " << result->href();
    EXPECT_EQ(url::message(result.error()), url::message(c.error));
  }
}

// An input of 4 GiB is refused before a byte of it is read: map that much
// address space without backing it.
TEST(UrlFailures, InputOfFourGibibytesIsRefused) {
  constexpr std::size_t SIZE = (std::size_t{1} << 32) + 1;
  void* map = mmap(nullptr, SIZE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space here";
  struct Unmap {
    void* p;
    ~Unmap() { munmap(p, SIZE); }
  } unmap{map};
  const auto result = url::parse(std::string_view(static_cast<const char*>(map), SIZE));
  ASSERT_FALSE(result);
  EXPECT_EQ(url::message(result.error()), "URLs more than 4 GB are not supported");
}

}  // namespace

namespace {

// The host setters: the one place a "cannot-be-a-base" URL's missing host
// shows, and host parsing applied to an existing URL.
TEST(UrlSetHost, ChangesTheHostOrFailsLeavingTheUrlAlone) {
  enum class Setter { Host, Hostname };
  const struct {
    const char* url;
    Setter setter;
    const char* value;
    const char* href;        // afterwards (unchanged on failure)
    const char* error_text;  // nullptr: success
  } cases[] = {
      {"https://rmm.example.com/a?b#c", Setter::Host, "other.example.com", "https://other.example.com/a?b#c", nullptr},
      {"https://u:p@a.com:8443/x", Setter::Host, "B.com", "https://u:p@b.com:8443/x", nullptr},
      {"https://a.com/x", Setter::Host, "b.com:8443", "https://b.com:8443/x", nullptr},
      {"https://a.com:8443/x", Setter::Host, "b.com:443", "https://b.com/x", nullptr},
      {"https://a.com:8443/x", Setter::Host, "b.com:", "https://b.com:8443/x", nullptr},
      {"https://a.com/x", Setter::Host, "b.com/ignored?too", "https://b.com/x", nullptr},
      {"https://a.com/x", Setter::Host, "[::1]:99", "https://[::1]:99/x", nullptr},
      {"https://a.com/x", Setter::Host, "b\t.com", "https://b.com/x", nullptr},
      {"https://a.com/x", Setter::Hostname, "b.com", "https://b.com/x", nullptr},
      {"sc:/p", Setter::Host, "x", "sc://x/p", nullptr},
      {"sc:/.//p", Setter::Host, "x", "sc://x//p", nullptr},
      {"sc://x/p", Setter::Host, "", "sc:///p", nullptr},
      {"file:///p", Setter::Host, "server", "file://server/p", nullptr},
      {"file://server/p", Setter::Host, "localhost", "file:///p", nullptr},
      // Kept from the URL API: the host is set even though the port is bad.
      {"http://a.com:8080/", Setter::Host, "b.com:65536", "http://b.com:8080/", "invalid port number"},
      // Failures.
      {"mailto:a@b.com", Setter::Host, "c.com", "mailto:a@b.com", "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {"data:text/plain,x", Setter::Hostname, "c.com", "data:text/plain,x",
       "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {"https://a.com/x", Setter::Host, "", "https://a.com/x", "empty host"},
      {"https://a.com/x", Setter::Host, ":443", "https://a.com/x", "empty host"},
      {"sc://u@x/p", Setter::Host, "", "sc://u@x/p", "empty host"},
      {"https://a.com/x", Setter::Hostname, "b.com:8443", "https://a.com/x", "invalid domain character"},
      {"https://a.com/x", Setter::Host, "b c.com", "https://a.com/x", "invalid domain character"},
      {"https://a.com/x", Setter::Host, "1.2.3.4.5", "https://a.com/x", "invalid IPv4 address"},
      {"https://a.com/x", Setter::Host, "[::1", "https://a.com/x", "invalid IPv6 address"},
      {"https://a.com/x", Setter::Host, "\xE2\x80\x8D.example", "https://a.com/x", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " <- " + c.value);
    auto u = parse_exact(c.url);
    ASSERT_TRUE(u);
    const auto result = c.setter == Setter::Host ? u->set_host(c.value) : u->set_hostname(c.value);
    if (c.error_text == nullptr) {
      EXPECT_TRUE(result) << url::message(result.error());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(url::message(result.error()), c.error_text);
    }
    EXPECT_EQ(u->href(), c.href);
    // The offsets must match the new href: compare with a fresh parse.
    EXPECT_EQ(url_test::difference(*u, parse_exact(u->href())), "");
  }
}

}  // namespace
