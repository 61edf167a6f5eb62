// The failure page's tokens (which request acts, only once, and "Trust" only
// from a page the user has had a moment to see), and the time-out of a load
// that gets no answer.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell_backend/failure_page.hpp"

namespace {

using namespace std::chrono_literals;
using shell::AnswerWatch;
using shell::Failure;
using shell::FailureAction;
using shell::FailureClock;
using shell::FailureTokens;
using shell::Gesture;
using shell::LoadStep;

constexpr const char* TOKEN = "5f0c9a8e1d2b4c6f";
const FailureClock::time_point T0 = FailureClock::time_point{} + 1000s;
// Late enough after the page showed for every action.
const FailureClock::time_point LATER = T0 + shell::TRUST_DELAY;

FailureTokens shown(Failure failure, const std::string& token = TOKEN) {
  FailureTokens tokens;
  tokens.issue(failure, token);
  tokens.shown(T0);
  return tokens;
}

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
    FailureTokens tokens = shown(c.failure);
    EXPECT_EQ(tokens.redeem(c.what, TOKEN, true, c.gesture, LATER), c.expected);
    // A refused request leaves the token good for the page's real buttons.
    if (c.expected == FailureAction::None) EXPECT_EQ(tokens.showing(), c.failure);
  }
}

TEST(FailureTokens, OnlyTheIssuedTokenFromTheFailurePageActsAndOnlyOnce) {
  FailureTokens tokens = shown(Failure::Certificate);
  const std::string prefix = std::string(TOKEN).substr(0, 8);
  for (const std::string& wrong : {std::string(), prefix, std::string(TOKEN) + "0", std::string("5F0C9A8E1D2B4C6F")}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(tokens.redeem("trust", wrong, true, Gesture::Yes, LATER), FailureAction::None);
  }
  // The right token from any other page than the failure page.
  EXPECT_EQ(tokens.redeem("trust", TOKEN, false, Gesture::Yes, LATER), FailureAction::None);

  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER), FailureAction::Trust);
  EXPECT_EQ(tokens.showing(), Failure::None);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER), FailureAction::None);
  EXPECT_EQ(tokens.redeem("retry", TOKEN, true, Gesture::Yes, LATER), FailureAction::None);
}

TEST(FailureTokens, ANewFailureOrLeavingThePageVoidsTheOldToken) {
  FailureTokens tokens = shown(Failure::Certificate);
  tokens.issue(Failure::Certificate, "another");
  tokens.shown(T0);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER), FailureAction::None);
  EXPECT_EQ(tokens.redeem("trust", "another", true, Gesture::Yes, LATER), FailureAction::Trust);

  tokens = shown(Failure::Load);
  tokens.clear();
  EXPECT_EQ(tokens.showing(), Failure::None);
  EXPECT_EQ(tokens.redeem("retry", TOKEN, true, Gesture::Yes, LATER), FailureAction::None);

  // A page shown without a token (no randomness to be had) has inert buttons.
  tokens = shown(Failure::Crash, "");
  EXPECT_EQ(tokens.redeem("reload", "", true, Gesture::Yes, LATER), FailureAction::None);
}

// Keys typed for the page before (a sign-in form that sent the window to an
// untrusted server) and a double click that began there land on the
// certificate page: "Trust" acts only once the page has been on show, the
// window focused and no text typed, for TRUST_DELAY.
TEST(FailureTokens, TrustWaitsUntilThePageHasBeenSeenUndisturbed) {
  using Ms = std::chrono::milliseconds;
  constexpr Ms DELAY = shell::TRUST_DELAY;
  struct Case {
    const char* name;
    std::optional<Ms> shown;           // since T0; none: still loading
    std::vector<Ms> disturbed;         // since T0
    Ms asked;                          // since T0
    FailureAction expected;
  } const cases[] = {
      {"not on show yet", std::nullopt, {}, 10 * DELAY, FailureAction::None},
      {"as it shows", Ms{0}, {}, Ms{0}, FailureAction::None},
      {"a moment too soon", Ms{0}, {}, DELAY - Ms{1}, FailureAction::None},
      {"after the moment", Ms{0}, {}, DELAY, FailureAction::Trust},
      {"text typed a moment ago", Ms{0}, {2 * DELAY}, 2 * DELAY + DELAY / 2, FailureAction::None},
      {"typing went on", Ms{0}, {DELAY / 2, DELAY, 3 * DELAY / 2}, 2 * DELAY, FailureAction::None},
      {"a moment after the typing", Ms{0}, {2 * DELAY}, 3 * DELAY, FailureAction::Trust},
      {"typed while it loaded", Ms{DELAY}, {DELAY / 2}, 2 * DELAY, FailureAction::Trust},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailureTokens tokens;
    tokens.issue(Failure::Certificate, TOKEN);
    std::vector<Ms> disturbed = c.disturbed;
    // The disturbances that come before the page shows, then the showing,
    // then the rest, in time order.
    for (Ms at : disturbed)
      if (c.shown && at < *c.shown) tokens.disturbed(T0 + at);
    if (c.shown) tokens.shown(T0 + *c.shown);
    for (Ms at : disturbed)
      if (!c.shown || at >= *c.shown) tokens.disturbed(T0 + at);
    EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, T0 + c.asked), c.expected);
    // "Try again" is never held back.
    if (c.expected == FailureAction::None)
      EXPECT_EQ(tokens.redeem("retry", TOKEN, true, Gesture::No, T0 + c.asked), FailureAction::Retry);
  }

  // A certificate page shown again (the user tried again) starts its own moment.
  FailureTokens tokens = shown(Failure::Certificate);
  tokens.issue(Failure::Certificate, TOKEN);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER + DELAY), FailureAction::None);
  tokens.shown(LATER + DELAY);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER + DELAY), FailureAction::None);
  EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, LATER + 2 * DELAY), FailureAction::Trust);
}

// A link brought the window forward while the user typed elsewhere: the
// page's moment may pass, but "Trust" waits for the user to come to it.
TEST(FailureTokens, TrustWaitsForTheUserAfterAPresentationFromOutside) {
  constexpr auto DELAY = shell::TRUST_DELAY;
  enum class Step { Present, PresentFocused, Focus, Click };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after the page showed, at T0
    FailureAction expected;
  } const cases[] = {
      {"never presented", {}, FailureAction::Trust},
      {"presented, the focus followed", {Step::Present, Step::Focus}, FailureAction::None},
      {"presented while focused", {Step::PresentFocused}, FailureAction::None},
      {"then a click", {Step::Present, Step::Focus, Step::Click}, FailureAction::Trust},
      {"then the user switched away and back", {Step::Present, Step::Focus, Step::Focus}, FailureAction::Trust},
      {"presented while focused, then a switch", {Step::PresentFocused, Step::Focus}, FailureAction::Trust},
      {"a click, then presented again", {Step::Click, Step::Present}, FailureAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailureTokens tokens;
    tokens.issue(Failure::Certificate, TOKEN);
    tokens.shown(T0);
    for (Step step : c.steps) {
      switch (step) {
        case Step::Present: tokens.presented_from_outside(false); break;
        case Step::PresentFocused: tokens.presented_from_outside(true); break;
        // The focus restarts the moment: it is counted from T0 here.
        case Step::Focus: tokens.focus_gained(T0); break;
        case Step::Click: tokens.clicked(); break;
      }
    }
    EXPECT_EQ(tokens.redeem("trust", TOKEN, true, Gesture::Yes, T0 + DELAY), c.expected);
  }
}

TEST(NotAnsweringText, NamesTheHostAndTheTimeOut) {
  EXPECT_EQ(shell::not_answering_text("rmm.example.com"),
            "rmm.example.com is not answering: nothing came back from the server within 30 seconds.");
  EXPECT_EQ(shell::not_answering_text(""),
            "The server is not answering: nothing came back from the server within 30 seconds.");
}

TEST(AnswerWatch, OnlyALoadStillWaitingForItsFirstAnswerExpires) {
  using Timer = AnswerWatch::Timer;
  struct Step {
    LoadStep step;
    const char* uri;
    Timer expected;
  };
  constexpr const char* A = "https://rmm.example.com/dashboard";
  constexpr const char* B = "https://login.rmm.example.com/";
  constexpr const char* OWN = "qxrd://localhost/problem.html?kind=load";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> expired;
  } const cases[] = {
      {"no answer", {{LoadStep::Started, A, Timer::Arm}}, A},
      {"headers arrived",
       {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Responded, A, Timer::Disarm},
        {LoadStep::Committed, A, Timer::Keep}},
       std::nullopt},
      // No headers seen (another handler took the response's decision): the
      // first data still counts.
      {"first data", {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Committed, A, Timer::Disarm}}, std::nullopt},
      {"redirected to a silent server",
       {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Redirected, B, Timer::Arm}}, B},
      {"failed", {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Failed, A, Timer::Disarm},
                  {LoadStep::Finished, A, Timer::Keep}}, std::nullopt},
      {"replaced by another load", {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Started, B, Timer::Arm}}, B},
      {"the application's own page",
       {{LoadStep::Started, A, Timer::Arm}, {LoadStep::Started, OWN, Timer::Disarm}}, std::nullopt},
      {"an answer with nothing started", {{LoadStep::Finished, A, Timer::Keep}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerWatch watch;
    for (const Step& s : c.steps) {
      const std::string_view uri = s.uri;
      EXPECT_EQ(watch.step(s.step, uri, uri.starts_with("qxrd:")), s.expected) << uri;
    }
    EXPECT_EQ(watch.expired(), c.expired);
    // A timer gives up a load once.
    EXPECT_EQ(watch.expired(), std::nullopt);
  }
}

}  // namespace
