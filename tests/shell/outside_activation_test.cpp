// What a link or a later launch may do with a window: present it with the
// launch's own token, or only ask for the user's attention.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell_backend/outside_activation.hpp"

namespace {

using shell::OutsideActivation;
using shell::OutsidePresentation;
using Kind = OutsidePresentation::Kind;

TEST(OutsideActivation, TheLaunchTimeIsTheStartupIdsLastTimeMark) {
  struct Case {
    std::string token;
    std::optional<std::uint32_t> time;
  } cases[] = {
      {"xterm-1234-host-xdotool-0_TIME5512", 5512},
      {"_TIME1", 1},
      {"a_TIME12_TIME34", 34},
      {"_TIME4294967295", 4294967295U},
      {"_TIME4294967296", std::nullopt},
      {"_TIME99999999999999999999999", std::nullopt},
      {"_TIME0", std::nullopt},
      {"_TIME", std::nullopt},
      {"_TIME-5", std::nullopt},
      {"_TIME+5", std::nullopt},
      {"_TIME12x", std::nullopt},
      {"_TIME 12", std::nullopt},
      {"_time12", std::nullopt},
      {"wayland-token-7f3a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(shell::startup_time(c.token), c.time);
  }
}

TEST(OutsideActivation, OnlyATokenTheWindowManagerCanJudgePresents) {
  struct Case {
    std::string token;
    bool judged_by_time;
    OutsidePresentation presentation;
  } cases[] = {
      {"", true, {}},
      {"", false, {}},
      {"launch-1_TIME77", true, {Kind::Present, 77}},
      {"launch-1_TIME77", false, {Kind::Present, 77}},
      // X11 weighs a request by its time: a token without one proves nothing.
      {"launch-1", true, {}},
      {"launch-1_TIME0", true, {}},
      // An activation token the compositor checks by itself.
      {"9c1f0e-token", false, {Kind::Present, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + (c.judged_by_time ? " (by time)" : ""));
    EXPECT_EQ(shell::outside_presentation(OutsideActivation{c.token}, c.judged_by_time), c.presentation);
  }
}

}  // namespace
