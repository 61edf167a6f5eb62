// The failure page's tokens: which request acts, and only once.

#include <gtest/gtest.h>

#include <string>

#include "shell_backend/failure_page.hpp"

namespace {

using shell::Failure;
using shell::FailureAction;
using shell::FailureTokens;
using shell::Gesture;

constexpr const char* TOKEN = "5f0c9a8e1d2b4c6f";

TEST(FailureTokens, EachFailureAnswersOnlyItsOwnActions) {
  struct Case {
    Failure failure;
    const char* what;
    Gesture gesture;
    FailureAction expected;
  } const cases[] = {
      {Failure::Load, "retry", Gesture::No, FailureAction::Retry},
      {Failure::Load, "reload", Gesture::Yes, FailureAction::None},
      {Failure::Load, "trust", Gesture::Yes, FailureAction::None},
      {Failure::Certificate, "retry", Gesture::No, FailureAction::Retry},
      {Failure::Certificate, "trust", Gesture::Yes, FailureAction::Trust},
      // A script that navigates by itself never trusts.
      {Failure::Certificate, "trust", Gesture::No, FailureAction::None},
      {Failure::Certificate, "reload", Gesture::Yes, FailureAction::None},
      {Failure::Crash, "reload", Gesture::No, FailureAction::Reload},
      {Failure::Crash, "retry", Gesture::Yes, FailureAction::None},
      {Failure::Crash, "trust", Gesture::Yes, FailureAction::None},
      {Failure::Certificate, "Trust", Gesture::Yes, FailureAction::None},
      {Failure::Certificate, "", Gesture::Yes, FailureAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " on failure " + std::to_string(static_cast<int>(c.failure)));
    FailureTokens tokens;
    tokens.issue(c.failure, TOKEN);
    EXPECT_EQ(tokens.redeem(c.what, TOKEN, true, c.gesture), c.expected);
    // A refused request leaves the token good for the page's real buttons.
    if (c.expected == FailureAction::None) EXPECT_EQ(tokens.showing(), c.failure);
  }
}

TEST(FailureTokens, OnlyTheIssuedTokenFromTheFailurePageActsAndOnlyOnce) {
  FailureTokens tokens;
  tokens.issue(Failure::Certificate, TOKEN);
  const std::string prefix = std::string(TOKEN).substr(0, 8);
  for (const std::string& wrong : {std::string(), prefix, std::string(TOKEN) + "0", std::string("5F0C9A8E1D2B4C6F")}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(tokens.redeem("trust", wrong, true, Gesture::Yes), FailureAction::None);
  }
  // The right token from any other page than the failure page.
  EXPECT_EQ(tokens.redeem("trust", TOKEN, false, Gesture::Yes), FailureAction::None);

  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes), FailureAction::Trust);
  EXPECT_EQ(tokens.showing(), Failure::None);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes), FailureAction::None);
  EXPECT_EQ(tokens.redeem("retry", TOKEN, true, Gesture::Yes), FailureAction::None);
}

TEST(FailureTokens, ANewFailureOrLeavingThePageVoidsTheOldToken) {
  FailureTokens tokens;
  tokens.issue(Failure::Certificate, TOKEN);
  tokens.issue(Failure::Certificate, "another");
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes), FailureAction::None);
  EXPECT_EQ(tokens.redeem("trust", "another", true, Gesture::Yes), FailureAction::Trust);

  tokens.issue(Failure::Load, TOKEN);
  tokens.clear();
  EXPECT_EQ(tokens.showing(), Failure::None);
  EXPECT_EQ(tokens.redeem("retry", TOKEN, true, Gesture::Yes), FailureAction::None);

  // A page shown without a token (no randomness to be had) has inert buttons.
  tokens.issue(Failure::Crash, "");
  EXPECT_EQ(tokens.redeem("reload", "", true, Gesture::Yes), FailureAction::None);
}

}  // namespace
