// libFuzzer target for the URL parser: no input may crash it (ASan/UBSan
// watch the reads), and whatever parses must come back unchanged when its
// href is parsed again, component by component.
//
// Bytes before the first 0xFF (never part of well-formed UTF-8) are also
// tried as a base URL for the bytes after it, to reach relative resolution;
// likewise bytes after a 0xFE are given to set_host() of the URL before it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href, const std::string& detail) {
  std::fprintf(stderr, "url_fuzz: %s\n  input: %.*s\n  href:  %s\n  %s\n", what, static_cast<int>(input.size()),
               input.data(), href.c_str(), detail.c_str());
  std::abort();
}

void check_reparse(std::string_view input, const std::expected<url::Url, url::ParseError>& first);

void check(std::string_view input, const url::Url* base) { check_reparse(input, url::parse(input, base)); }

void check_reparse(std::string_view input, const std::expected<url::Url, url::ParseError>& first) {
  if (!first) {
    if (url::message(first.error()).empty()) fail("error without a message", input, "", "");
    return;
  }
  const std::string& href = first->href();
  // Printable ASCII; spaces only inside (an opaque path keeps them).
  for (char c : href) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) fail("href is not printable ASCII", input, href, "");
  }
  if (href.empty() || href.front() == ' ' || href.back() == ' ') fail("href has outer spaces", input, href, "");
  const auto again = url::parse(href);
  if (!again) fail("href does not parse", input, href, std::string(url::message(again.error())));
  const struct {
    const char* name;
    std::string_view a, b;
  } parts[] = {
      {"href", href, again->href()},
      {"protocol", first->protocol(), again->protocol()},
      {"username", first->username(), again->username()},
      {"password", first->password(), again->password()},
      {"host", first->host(), again->host()},
      {"hostname", first->hostname(), again->hostname()},
      {"port", first->port(), again->port()},
      {"pathname", first->pathname(), again->pathname()},
      {"search", first->search(), again->search()},
      {"hash", first->hash(), again->hash()},
  };
  for (const auto& p : parts) {
    if (p.a != p.b) fail("reparse changes a component", input, href, std::string(p.name) + ": " + std::string(p.b));
  }
  if (first->origin() != again->origin()) fail("reparse changes the origin", input, href, again->origin());
  if (first->host_type() != again->host_type() || first->has_opaque_path() != again->has_opaque_path() ||
      first->port_number() != again->port_number()) {
    fail("reparse changes the host kind, path kind or port", input, href, "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  check(all, nullptr);
  const std::size_t separator = all.find('\xFF');
  if (separator != std::string_view::npos) {
    const auto base = url::parse(all.substr(0, separator));
    if (base) check(all.substr(separator + 1), &*base);
  }
  const std::size_t setter = all.find('\xFE');
  if (setter != std::string_view::npos) {
    auto target = url::parse(all.substr(0, setter));
    if (target) {
      const std::string before = target->href();
      const auto result = target->set_host(all.substr(setter + 1));
      if (!result && result.error() != url::ParseError::InvalidPort && target->href() != before) {
        fail("failed set_host changed the URL", all, target->href(), before);
      }
      check_reparse(all, target);
    }
  }
  return 0;
}
