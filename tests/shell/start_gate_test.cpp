// When the windows made at start load, and which address: after the
// start-up reads (or their time limit) and the sandbox's word, each with the
// address chosen for its label or its own.

#include "shell_backend/start_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Gate = shell::StartGate<int>;

struct Loaded {
  int window;
  std::string address;
  bool chosen;
  bool operator==(const Loaded&) const = default;
};

std::vector<Loaded> released(Gate& gate) {
  std::vector<Loaded> out;
  for (auto& r : gate.take_released()) out.push_back({r.window, r.address, r.chosen});
  return out;
}

TEST(StartGate, WindowsWaitForEveryReadAndTheSandboxThenLoadTheirChosenOrOwnAddress) {
  Gate gate;
  gate.expect(3);  // the exceptions, and the addresses of "main" and "side"
  EXPECT_EQ(gate.first_load(1, "main", "https://own/"), std::nullopt);
  EXPECT_EQ(gate.first_load(2, "side", "https://side/"), std::nullopt);
  gate.address_read("main", "https://chosen/");
  gate.exceptions_read();
  gate.sandbox_checked();
  EXPECT_TRUE(released(gate).empty()) << "one read is still out";
  gate.address_read("side", std::nullopt);
  EXPECT_EQ(released(gate), (std::vector<Loaded>{{1, "https://chosen/", true}, {2, "https://side/", false}}));
  EXPECT_TRUE(gate.open());
  // Later windows load at once, their own address.
  EXPECT_EQ(gate.first_load(3, "main", "https://own/"), "https://own/");
  EXPECT_TRUE(released(gate).empty());
}

TEST(StartGate, TheSandboxWordIsNeededEvenWithNothingToRead) {
  Gate gate;
  gate.expect(0);
  EXPECT_EQ(gate.first_load(1, "main", "https://own/"), std::nullopt);
  EXPECT_FALSE(gate.open());
  gate.sandbox_checked();
  EXPECT_EQ(released(gate), (std::vector<Loaded>{{1, "https://own/", false}}));
}

TEST(StartGate, TheTimeLimitGivesUpOnReadsAndLateAnswersChangeNothing) {
  Gate gate;
  gate.sandbox_checked();
  gate.expect(2);
  EXPECT_EQ(gate.first_load(1, "main", "https://own/"), std::nullopt);
  gate.exceptions_read();
  gate.reads_over();
  EXPECT_EQ(released(gate), (std::vector<Loaded>{{1, "https://own/", false}}));
  gate.address_read("main", "https://late/");
  gate.reads_over();
  EXPECT_TRUE(released(gate).empty());
  EXPECT_EQ(gate.first_load(2, "main", "https://own/"), "https://own/");
}

TEST(StartGate, AWindowWithoutAnAddressNeverWaits) {
  Gate gate;
  gate.expect(1);
  EXPECT_EQ(gate.first_load(1, "popup:1", ""), std::nullopt);
  gate.sandbox_checked();
  gate.exceptions_read();
  EXPECT_TRUE(released(gate).empty());
}

}  // namespace
