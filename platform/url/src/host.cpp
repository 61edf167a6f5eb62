/*
 * Turns the host part of a URL into its serialised form, appended to a caller's string, and
 * reports which kind of host it was. append_host picks the route: brackets mean IPv6, a special
 * scheme means a domain, and the rest is an opaque host. A domain is percent-decoded, lower-cased
 * or passed through ICU, and only then tested for being an IPv4 address, so disguised spellings of
 * a number are caught too. On each error path the output string is back at the length it had on
 * entry.
 */
#include "host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "text.hpp"

namespace url::detail {
namespace {

// Counts conversions attempted through ICU, including failed ones. Relaxed order is enough because
// no other data is published through it.
std::atomic<std::uint64_t> g_idna_calls{0};

// ---------------------------------------------------------------- IPv4

// Numbers beyond this are out of range for every IPv4 part; saturating here
// keeps long digit strings from overflowing.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t{1} << 40;

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal.
[[nodiscard]] std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) noexcept {
  // An empty part is not a number, so "1..2" fails, but a bare "0x" passes this test and ends up
  // as 0 because the loop below has no digits to read.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // A lone "0" stays decimal. "010" is read as octal 8, and "08" fails on the digit 8.
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // The cap lies above 2^32, the largest limit parse_ipv4 compares with, so a capped number is
    // still rejected there.
    if (value > IPV4_NUMBER_CAP) value = IPV4_NUMBER_CAP;
  }
  return value;
}

// Whether a domain "ends in a number" and so must be read as IPv4.
[[nodiscard]] bool ends_in_number(std::string_view s) noexcept {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  // Every IPv4 number ends in a hex digit or in the 'x' of a bare "0x".
  if (s.empty() || (hex_value(s.back()) < 0 && s.back() != 'x' && s.back() != 'X')) return false;
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    // Digits alone decide, even if they do not parse: "a.09" is bad octal, yet it counts as a
    // number and so fails as IPv4 and is not accepted as a domain.
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts and one trailing dot. The last part fills the bytes that the earlier
// ones leave: "1.256" has 256 for the low three bytes and becomes 1.0.1.0.
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view s) noexcept {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (count == numbers.size()) return std::nullopt;
    const auto number = parse_ipv4_number(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With one part the limit is 2^32, with two 2^24, with three 2^16 and with four 2^8.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFFU);
    if (shift != 0) out.push_back('.');
  }
}

// ---------------------------------------------------------------- IPv6

using Ipv6 = std::array<std::uint16_t, 8>;

// Pieces are stored from the left as they are read, and compress notes the index just after the
// "::". Once the input ends, the pieces read since then are moved to the right end, leaving zeros
// in the gap.
[[nodiscard]] std::optional<Ipv6> parse_ipv6(std::string_view s) noexcept {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" itself takes one zero piece, so it stands for at least one.
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece was already consumed at the end of the previous round, so a colon
    // here is the second of a "::". Only one is allowed.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address takes the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so step back and read them again as decimal.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A number that starts with 0 may have no further digit, so "01" is refused here,
            // unlike in parse_ipv4.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 then 168 gives 192 * 256 + 168, or 0xC0A8. The index
        // moves on after the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error. In "1::" the second colon is still there, so it
      // passes.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "::1", compress is 1 and piece is 2, so one piece moves: index 1 is swapped with index
    // 7. Working from the back keeps pieces from being overwritten when the ranges overlap.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const Ipv6& address) {
  // Compress the first longest run of two or more zero pieces.
  std::size_t best_start = 8;
  // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below keeps
  // the first of equal runs. 1:0:0:2:0:0:0:3 is written as 1:0:0:2::3.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  constexpr std::string_view HEX = "0123456789abcdef";
  out.push_back('[');
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // Past the first piece, the previous one has already written its colon, so one more
      // completes the "::".
      out.append(i == 0 ? "::" : ":");
      i += best_length - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (v >> shift) & 0xFU;
      // Leading zeros are skipped, but the last nibble is written regardless, so 0x00a0 gives "a0"
      // and 0 gives "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(HEX[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---------------------------------------------------------------- domains

constexpr unsigned char NON_ASCII = 1;
constexpr unsigned char FORBIDDEN = 2;
// The classes are separate bits, so append_domain can OR them over a whole name and test the
// result once.
constexpr std::array<unsigned char, 256> DOMAIN_BYTE_CLASS = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    if (c >= 0x80) {
      table[c] = NON_ASCII;
    } else if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      table[c] = FORBIDDEN;
    }
  }
  return table;
}();

struct IdnaCloser {
  void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// One shared UTS #46 instance: ICU documents the object as immutable after
// opening, so concurrent nameToASCII calls on it are safe.
[[nodiscard]] const UIDNA* uts46() noexcept {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // CheckBidi and CheckJoiners on, nontransitional processing; not setting
    // UIDNA_USE_STD3_RULES leaves UseSTD3ASCIIRules off.
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    // The static is set up once, so a failed open is not retried and later non-ASCII domains fail
    // too.
    if (U_FAILURE(status)) idna = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(idna);
  }();
  return instance.get();
}

// ICU always checks hyphens and DNS lengths; with CheckHyphens and
// VerifyDnsLength both false these findings are not errors.
constexpr std::uint32_t IGNORED_IDNA_ERRORS = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                              UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                              UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// UTS #46 ToASCII of a well-formed UTF-8 domain, appended to out.
[[nodiscard]] bool append_unicode_to_ascii(std::string& out, std::string_view domain) {
  g_idna_calls.fetch_add(1, std::memory_order_relaxed);
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return false;

  std::array<char, 256> stack{};
  std::string heap;
  char* dest = stack.data();
  auto capacity = static_cast<std::int32_t>(stack.size());
  // The first try uses the stack buffer. On overflow ICU returns the length it needs, and the
  // second try runs with exactly that much.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info{};
    info.size = sizeof(UIDNAInfo);
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                       dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap.resize(static_cast<std::size_t>(length));
      dest = heap.data();
      capacity = length;
      continue;
    }
    // A result that fills the buffer exactly, without room for a terminator, is only a warning in
    // ICU and does not count as a failure.
    if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return false;
    out.append(dest, static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

// Percent-decoding comes first, so "%41.com" becomes "a.com". The decoded string is declared at
// function level because domain may point into it until the end.
[[nodiscard]] std::expected<HostType, ParseError> append_domain(std::string& out, std::string_view input) {
  const std::size_t start = out.size();
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    append_percent_decoded(decoded, input);
    domain = decoded;
  }
  // An all-ASCII domain comes out of domain to ASCII lower-cased and
  // otherwise unchanged (ToASCII either agrees or fails, and the standard then
  // falls back to the lower-cased input), so ICU is not needed. One pass
  // writes the lower-cased copy and notes non-ASCII and forbidden bytes.
  out.resize(start + domain.size());
  char* dest = out.data() + start;
  unsigned seen = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    seen |= DOMAIN_BYTE_CLASS[static_cast<unsigned char>(domain[i])];
    dest[i] = ascii_lower(domain[i]);
  }
  const bool ascii = (seen & NON_ASCII) == 0;
  if (ascii) {
    if ((seen & FORBIDDEN) != 0) {
      out.resize(start);
      return std::unexpected(ParseError::InvalidDomainCharacter);
    }
  } else {
    // Drop the lower-cased copy. Forbidden bytes noted so far are not acted on here; the check
    // runs on ICU's output.
    out.resize(start);
    std::string well_formed;
    append_well_formed(well_formed, domain);
    if (!append_unicode_to_ascii(out, well_formed)) {
      out.resize(start);
      return std::unexpected(ParseError::InvalidInternationalDomain);
    }
    // A name of ignored code points only (e.g. U+00AD) maps to nothing: an
    // empty host, as if none had been written.
    if (out.size() == start) return std::unexpected(ParseError::EmptyHost);
    // Mapping can produce forbidden ASCII from other characters: the fullwidth percent sign U+FF05
    // becomes '%'.
    for (std::size_t i = start; i < out.size(); ++i) {
      if (is_forbidden_domain(static_cast<unsigned char>(out[i]))) {
        out.resize(start);
        return std::unexpected(ParseError::InvalidDomainCharacter);
      }
    }
  }

  const std::string_view ascii_domain = std::string_view(out).substr(start);
  if (ascii_domain.empty()) return std::unexpected(ParseError::EmptyHost);
  if (ends_in_number(ascii_domain)) {
    // ascii_domain points into out, so the address must be parsed before out is cut back. "0x7F.1"
    // arrives here as "0x7f.1" and is replaced by 127.0.0.1.
    const auto address = parse_ipv4(ascii_domain);
    out.resize(start);
    if (!address) return std::unexpected(ParseError::InvalidIpv4);
    append_ipv4(out, *address);
    return HostType::Ipv4;
  }
  return HostType::Domain;
}

}  // namespace

// An empty input is an error for a special scheme but gives HostType::Empty otherwise.
std::expected<HostType, ParseError> append_host(std::string& out, std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::InvalidIpv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError::InvalidIpv6);
    append_ipv6(out, *address);
    return HostType::Ipv6;
  }
  if (special) return append_domain(out, input);

  // Opaque host.
  for (char c : input) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return std::unexpected(ParseError::InvalidDomainCharacter);
  }
  // An opaque host is neither decoded nor lower-cased, and never read as IPv4. The forbidden check
  // ran over the whole input first, so a refused host has written nothing.
  append_encoded_all(out, input, C0_CONTROL_SET);
  return input.empty() ? HostType::Empty : HostType::Opaque;
}

// A caller can compare the count before and after a parse to see whether ICU was used; an
// all-ASCII domain leaves it unchanged.
std::uint64_t idna_call_count() noexcept { return g_idna_calls.load(std::memory_order_relaxed); }

}  // namespace url::detail
