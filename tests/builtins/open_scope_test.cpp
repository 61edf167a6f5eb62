// The shell-open plug-in's address check: the scope matched against the
// whole address, plus the refusals beyond it.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "shell_core/open_scope.hpp"

namespace {

using namespace std::string_literals;

enum class Verdict { Open, OutOfScope, Control, Attachment, BadUtf8 };

struct Case {
  std::string address;
  Verdict verdict;
};

const Case CASES[] = {
    // Inside the scope.
    {"https://example.com", Verdict::Open},
    {"http://example.com/a?b=c#d", Verdict::Open},
    {"https://ab", Verdict::Open},
    {"https://_x", Verdict::Open},
    {"https://example.com ", Verdict::Open},
    {"https://ex\xC3\xA4mple.com/\xC3\xBC", Verdict::Open},
    {"mailto:alice@example.com", Verdict::Open},
    {"mailto:alice@example.com?subject=hi&body=attach%20me", Verdict::Open},
    {"mailto:alice@example.com?attached=1", Verdict::Open},
    {"tel:0123456789", Verdict::Open},
    // Shell syntax is nothing special: the address goes to the handler as
    // one argument, never through a shell.
    {"https://a$(touch /tmp/x)", Verdict::Open},
    {"https://a`id`;rm -rf ~", Verdict::Open},
    // Outside the scope: other schemes, and near misses of the pattern.
    {"", Verdict::OutOfScope},
    {"file:///etc/passwd", Verdict::OutOfScope},
    {"smb://server/share", Verdict::OutOfScope},
    {"javascript:alert(1)", Verdict::OutOfScope},
    {"ftp://example.com/file", Verdict::OutOfScope},
    {"https://a", Verdict::OutOfScope},  // \w+ then .+ needs two characters
    {"https://", Verdict::OutOfScope},
    {"https://-example.com", Verdict::OutOfScope},
    {"https:/example.com", Verdict::OutOfScope},
    {"HTTPS://example.com", Verdict::OutOfScope},
    {" https://example.com", Verdict::OutOfScope},
    {"x-https://example.com", Verdict::OutOfScope},
    {"mailto:a", Verdict::OutOfScope},
    {"tel:+4930123456", Verdict::OutOfScope},
    // A line break or any other control character anywhere, even where the
    // pattern would still match a prefix of the address.
    {"https://example.com\n", Verdict::Control},
    {"https://example.com\nfile:///etc/passwd", Verdict::Control},
    {"https://example.com\r/x", Verdict::Control},
    {"https://example.com/\0x"s, Verdict::Control},
    {"https://example.com/\tx", Verdict::Control},
    {"https://example.com/\x7F", Verdict::Control},
    {"https://example.com/\xC2\x85", Verdict::Control},      // NEL (C1)
    {"https://example.com/\xE2\x80\xA8x", Verdict::Control},  // LINE SEPARATOR
    {"\nhttps://example.com", Verdict::Control},
    {"https://example.com/\xFF", Verdict::BadUtf8},
    {"https://example.com/\xC0\xAF", Verdict::BadUtf8},  // overlong "/"
    // A mail client must not be asked to attach a local file.
    {"mailto:alice@example.com?attach=/etc/passwd", Verdict::Attachment},
    {"mailto:alice@example.com?subject=x&Attachment=/home/u/.ssh/id_rsa", Verdict::Attachment},
    {"mailto:alice@example.com?%61ttach=/etc/passwd", Verdict::Attachment},
    {"mailto:alice@example.com?ATTACH", Verdict::Attachment},
};

TEST(OpenScope, Table) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::PrintToString(c.address));
    const auto refusal = shell::open_refusal(c.address);
    if (c.verdict == Verdict::Open) {
      EXPECT_FALSE(refusal.has_value()) << *refusal;
      continue;
    }
    ASSERT_TRUE(refusal.has_value());
    // Every refusal names the scope, so a page author can see what passes.
    EXPECT_NE(refusal->find(shell::OPEN_SCOPE), std::string::npos) << *refusal;
    switch (c.verdict) {
      case Verdict::OutOfScope: EXPECT_NE(refusal->find("does not match"), std::string::npos) << *refusal; break;
      case Verdict::Control: EXPECT_NE(refusal->find("control character"), std::string::npos) << *refusal; break;
      case Verdict::Attachment: EXPECT_NE(refusal->find("attachment"), std::string::npos) << *refusal; break;
      case Verdict::BadUtf8: EXPECT_NE(refusal->find("UTF-8"), std::string::npos) << *refusal; break;
      case Verdict::Open: break;
    }
  }
}

// The hand-written matcher agrees with a regular-expression engine run on
// the same pattern as a whole-string match, for every address of the table
// that is plain ASCII (where std::regex's ECMAScript grammar and JavaScript's
// agree on `.` and `\w`).
TEST(OpenScope, MatcherAgreesWithRegexEngine) {
  const std::regex scope(std::string(shell::OPEN_SCOPE), std::regex::ECMAScript);
  for (const Case& c : CASES) {
    const bool ascii = std::all_of(c.address.begin(), c.address.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80 && ch != '\0'; });
    if (!ascii) continue;
    SCOPED_TRACE(testing::PrintToString(c.address));
    EXPECT_EQ(shell::matches_open_scope(c.address), std::regex_match(c.address, scope));
  }
}

}  // namespace
