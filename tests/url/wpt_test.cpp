// Conformance against the web-platform-tests URL data, read in place:
// urltestdata.json (inputs with and without a base, with every component of
// the result or "failure") and toascii.json (hosts through domain to ASCII).

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <utility>
#include <optional>
#include <string>

#include "support.hpp"

namespace {

using nlohmann::json;
using url_test::parse_exact;

// Cases this parser cannot pass, by file and input, with the reason. Each is
// printed on every run; one that starts passing fails the test so the list
// stays true.
constexpr const char* OLD_ICU_DATA =
    "the system ICU (72, Unicode 15.0 IDNA mapping table) predates the table this expectation follows";
const std::map<std::pair<std::string, std::string>, std::string> KNOWN_FAILURES = {
    {{"toascii.json", "\u1E9E.com"}, std::string(OLD_ICU_DATA) + " (U+1E9E maps to U+00DF since Unicode 15.1, not to \"ss\")"},
    {{"toascii.json", "\u1E9E.foo.com"}, std::string(OLD_ICU_DATA) + " (U+1E9E maps to U+00DF since Unicode 15.1, not to \"ss\")"},
    {{"toascii.json", "look\u180Eout.net"}, std::string(OLD_ICU_DATA) + " (U+180E is ignored since Unicode 16.0)"},
    {{"toascii.json", "look\u206Bout.net"}, std::string(OLD_ICU_DATA) + " (U+206B is ignored since Unicode 16.0)"},
    {{"toascii.json", "\u04C0.com"}, std::string(OLD_ICU_DATA) + " (U+04C0 maps to U+04CF since Unicode 16.0)"},
    {{"toascii.json", "\U0002F868.com"}, std::string(OLD_ICU_DATA) + " (U+2F868 maps to U+36FC since Unicode 16.0)"},
    {{"toascii.json", "\u2183.com"}, std::string(OLD_ICU_DATA) + " (U+2183 maps to U+2184 since Unicode 16.0)"},
};

// Goes through find() because the key may be missing. The comparison holds only for the JSON
// boolean true; a string or a number under that key counts as false.
bool is_true(const json& c, const char* key) {
  const auto it = c.find(key);
  return it != c.end() && *it == true;
}

// Counts one case and reports it: a failure unless it is a known one.
struct Tally {
  // Must stay the first member: the tests write Tally{"..."}, which sets this one and leaves the
  // counters at 0.
  std::string file;
  std::size_t total = 0;
  std::size_t passed = 0;

  // An empty reason means the case passed, and the return value says just that. A known failure
  // returns false and adds to total but not to passed, so it shows up in the printed figures
  // without failing the test.
  bool record(const std::string& input, const std::string& what, const std::string& reason) {
    ++total;
    const auto known = KNOWN_FAILURES.find({file, input});
    if (reason.empty()) {
      ++passed;
      // The case still counts as passed; the test fails only because the entry is out of date.
      if (known != KNOWN_FAILURES.end()) ADD_FAILURE() << what << " now passes: remove it from KNOWN_FAILURES";
      return true;
    }
    if (known != KNOWN_FAILURES.end()) {
      std::cout << "  " << file << ": not passed (known): " << what << ": " << known->second << " [" << reason << "]\n";
    } else {
      ADD_FAILURE() << what << ": " << reason;
    }
    return false;
  }
};

// Loaded on the first call and then shared by the tests, so the reference stays valid between
// them. A file that cannot be opened or parsed gives a discarded value, which is why callers check
// is_array() first.
const json& url_test_data() {
  static const json data = url_test::load_wpt("urltestdata.json");
  return data;
}
const json& to_ascii_data() {
  static const json data = url_test::load_wpt("toascii.json");
  return data;
}

// Dumping as JSON escapes quotes and control characters, so a tab in an input shows as \t in a
// message. dump() throws on ill-formed UTF-8, so s must be well-formed.
std::string quoted(const std::string& s) { return json(s).dump(); }

std::string describe(const json& c) {
  std::string d = quoted(c["input"].get<std::string>());
  // Operator [] on a const json needs the key to exist, so a case without a base must hold a null
  // "base" rather than leave it out.
  if (c["base"].is_string()) d += " against " + quoted(c["base"].get<std::string>());
  return d;
}

// "" when the case passes, otherwise why not.
std::string check_url_case(const json& c) {
  std::optional<url::Url> base;
  if (c["base"].is_string()) {
    auto b = parse_exact(c["base"].get<std::string>());
    if (!b) return "the base does not parse: " + std::string(url::message(b.error()));
    // Moved to the outer optional because b ends with this block, while the parse below takes a
    // pointer to the base.
    base = std::move(*b);
  }
  const std::string input = c["input"].get<std::string>();
  const auto result = parse_exact(input, base ? &*base : nullptr);
  if (is_true(c, "failure")) {
    if (result) return "must fail, parsed as " + quoted(result->href());
    // "relativeTo": the input fails for want of a base only, and parses
    // against one without an opaque path (or, "any-base", against any).
    const auto relative_to = c.find("relativeTo");
    if (relative_to == c.end()) return "";
    const auto http_base = parse_exact("http://example.test/dir/file");
    const auto https_base = parse_exact("https://example.test/dir/file");
    // Parsing against either base is enough; the case is rejected only when both attempts fail.
    if (!parse_exact(input, &*http_base) && !parse_exact(input, &*https_base)) {
      return "must parse against an http(s) base";
    }
    const auto opaque_base = parse_exact("sc:opaque");
    // The URL Standard lets a relative reference resolve against an opaque path only when it is
    // just a fragment, so "any-base" is the stricter demand and is checked on top of the http(s)
    // one.
    if (*relative_to == "any-base" && !parse_exact(input, &*opaque_base)) return "must parse against an opaque base";
    return "";
  }
  if (!result) return "must parse, failed with \"" + std::string(url::message(result.error())) + "\"";
  std::string reason;
  for (const auto& component : url_test::COMPONENTS) {
    // A component the case does not record is skipped, not treated as expected to be empty.
    if (!c.contains(component.name) || !c[component.name].is_string()) continue;
    const std::string want = c[component.name].get<std::string>();
    const std::string got = component.get(*result);
    // Collects every mismatch instead of stopping at the first, so one run shows all that differs.
    // With no mismatch reason stays empty, which is the passing result.
    if (got != want) reason += std::string(component.name) + " is " + quoted(got) + ", want " + quoted(want) + "; ";
  }
  return reason;
}

// Also records the figures as a test property, which GoogleTest puts in its XML or JSON report.
void report(const std::string& file, std::size_t passed, std::size_t total, const std::string& detail) {
  std::cout << file << ": " << passed << " of " << total << " cases passed" << detail << '\n';
  ::testing::Test::RecordProperty(file + " passed", std::to_string(passed) + " of " + std::to_string(total));
}

TEST(WptUrlTestData, EveryCaseGivesTheExpectedComponentsOrFailure) {
  // Without this an unreadable file would supply no cases and the test would pass having checked
  // nothing.
  ASSERT_TRUE(url_test_data().is_array()) << "cannot read urltestdata.json in " << QX_WPT_URL_DIR;
  Tally all{"urltestdata.json"};
  std::size_t with_base = 0, with_base_passed = 0, failures = 0, failures_passed = 0;
  for (const json& c : url_test_data()) {
    if (!c.is_object()) continue;  // comments
    const bool has_base = c["base"].is_string();
    const bool must_fail = is_true(c, "failure");
    // The totals grow before the check and the passed counts only after a pass. The two groups
    // overlap: a failure case with a base counts in both.
    with_base += has_base ? 1 : 0;
    failures += must_fail ? 1 : 0;
    if (all.record(c["input"].get<std::string>(), describe(c), check_url_case(c))) {
      with_base_passed += has_base ? 1 : 0;
      failures_passed += must_fail ? 1 : 0;
    }
  }
  // The figures without a base come from subtraction: 9 of 10 passed overall and 4 of 4 with a
  // base leaves 5 of 6 without.
  report(all.file, all.passed, all.total,
         " (with a base " + std::to_string(with_base_passed) + " of " + std::to_string(with_base) + ", without " +
             std::to_string(all.passed - with_base_passed) + " of " + std::to_string(all.total - with_base) +
             "; failure cases " + std::to_string(failures_passed) + " of " + std::to_string(failures) + ")");
}

// toascii.json: each input as the host of "https://<input>/x"; a null output
// means the URL must not parse.
TEST(WptToAscii, EveryHostMapsOrFailsAsExpected) {
  ASSERT_TRUE(to_ascii_data().is_array()) << "cannot read toascii.json in " << QX_WPT_URL_DIR;
  Tally all{"toascii.json"};
  for (const json& c : to_ascii_data()) {
    if (!c.is_object()) continue;
    const std::string input = c["input"].get<std::string>();
    const auto result = parse_exact("https://" + input + "/x");
    std::string reason;
    if (c["output"].is_null()) {
      if (result) reason = "must fail, host is " + quoted(std::string(result->host()));
    } else if (!result) {
      reason = "must parse, failed with \"" + std::string(url::message(result.error())) + "\"";
    } else {
      const std::string want = c["output"].get<std::string>();
      // No port is given, so host and hostname must be equal. The path check catches an input that
      // ends the host early: "a/b" would give host "a" and path "/b/x".
      if (result->host() != want || result->hostname() != want || result->pathname() != "/x") {
        reason = "host " + quoted(std::string(result->host())) + ", want " + quoted(want);
      }
    }
    all.record(input, quoted(input), reason);
  }
  report(all.file, all.passed, all.total, "");
}

// Tabs and newlines are removed before parsing, wherever they are.
TEST(WptUrlTestData, TabOrNewlineInsertedAnywhereChangesNothing) {
  ASSERT_TRUE(url_test_data().is_array());
  for (const json& c : url_test_data()) {
    if (!c.is_object()) continue;
    std::optional<url::Url> base;
    if (c["base"].is_string()) base = *parse_exact(c["base"].get<std::string>());
    const std::string input = c["input"].get<std::string>();
    // This may be an error as well; difference() then requires each changed input to fail with the
    // same error.
    const auto plain = parse_exact(input, base ? &*base : nullptr);
    // Runs up to and including size() so that the character is also appended after the last byte.
    for (std::size_t i = 0; i <= input.size(); ++i) {
      // UTF-8 continuation bytes have the form 10xxxxxx. For C3 A9, A9 & C0 is 80, so nothing is
      // inserted before A9, while C3 & C0 is C0 and the position before it is tried. Splitting the
      // pair would make the input ill-formed, which is a different input and one quoted() cannot
      // dump.
      if (i < input.size() && (static_cast<unsigned char>(input[i]) & 0xC0U) == 0x80U) continue;  // inside a code point
      for (const char* inserted : {"\t", "\n", "\r"}) {
        const std::string changed = input.substr(0, i) + inserted + input.substr(i);
        const std::string diff = url_test::difference(plain, parse_exact(changed, base ? &*base : nullptr));
        if (!diff.empty()) ADD_FAILURE() << quoted(changed) << " differs from " << describe(c) << ": " << diff;
      }
    }
  }
}

// Serialising and parsing again is the identity (href and every component).
TEST(WptUrlTestData, HrefOfEverySuccessParsesToTheSameUrl) {
  ASSERT_TRUE(url_test_data().is_array() && to_ascii_data().is_array());
  auto check = [](const std::string& input, const url::Url* base) {
    const auto first = parse_exact(input, base);
    if (!first) return;
    // Parsed without the base, since an href must be absolute by itself. If this parse fails,
    // difference() reports that too.
    const auto again = parse_exact(first->href());
    const std::string diff = url_test::difference(first, again);
    if (!diff.empty()) ADD_FAILURE() << quoted(input) << " gave " << quoted(first->href()) << ", reparsed: " << diff;
  };
  for (const json& c : url_test_data()) {
    if (!c.is_object()) continue;
    std::optional<url::Url> base;
    if (c["base"].is_string()) base = *parse_exact(c["base"].get<std::string>());
    check(c["input"].get<std::string>(), base ? &*base : nullptr);
  }
  // The host list joins in through the same URL form as in the toascii test, so that mapped hosts
  // are also shown to survive a second parse.
  for (const json& c : to_ascii_data()) {
    if (c.is_object()) check("https://" + c["input"].get<std::string>() + "/x", nullptr);
  }
}

}  // namespace
