#pragma once
// The host parser: IPv6 literals, opaque hosts (non-special schemes), and
// domains (percent-decoding, domain to ASCII, IPv4 when the domain ends in a
// number).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url::detail {

// Parses `input` (the raw text between "//"-authority delimiters) and appends
// the serialised host to `out`. `special` selects a domain (true) or an opaque
// host (false). On failure `out` is left as it was.
[[nodiscard]] std::expected<HostType, ParseError> append_host(std::string& out, std::string_view input, bool special);

// How many times domain to ASCII went through ICU in this process. Lets tests
// check that plain ASCII hosts never pay for it.
[[nodiscard]] std::uint64_t idna_call_count() noexcept;

}  // namespace url::detail
