// The rendering policy against a fake probe: which sessions keep the
// engine's accelerated compositing and which run without it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell_backend/rendering_policy.hpp"

namespace {

using shell::Acceleration;

// Nodes map to the driver they report, or to "!<error>" when they do not open.
struct FakeProbe final : shell::RenderingProbe {
  // A std::map iterates in ascending name order, which render_nodes() deliberately turns around.
  // An empty driver string still means that the node opens.
  std::map<std::string, std::string> nodes;
  std::map<std::string, std::string> env;
  // Mutable because open_node() is const in the probe interface, while the tests need each attempt
  // recorded in the order it was made.
  mutable std::vector<std::string> opened;

  std::vector<std::string> render_nodes() const override {
    std::vector<std::string> names;
    // Inserting at the front reverses the map's sorted order: renderD128, renderD129 and
    // renderD130 are listed as 130, 129, 128. A policy that relied on the listing order would then
    // open the wrong node first.
    for (const auto& [name, _] : nodes) names.insert(names.begin(), name);  // any order
    return names;
  }
  shell::Result<std::string> open_node(std::string_view name) const override {
    opened.emplace_back(name);
    // at() throws for a name that is not in the map, so a policy that opens a node it was never
    // given fails the test.
    const std::string& driver = nodes.at(std::string(name));
    // The marker is cut off, so "!Permission denied" reaches the policy as the error "Permission
    // denied".
    if (driver.starts_with('!')) return shell::fail(driver.substr(1));
    return driver;
  }
  std::optional<std::string> environment(std::string_view name) const override {
    // A variable that is not in the map gives nullopt, which stays distinct from one that is set
    // to an empty string.
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  }
};

TEST(RenderingPolicy, HardwareKeepsTheEngineDefaultAndEverythingElseTurnsCompositingOff) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> nodes;
    std::map<std::string, std::string> env;
    Acceleration want;
    const char* reason_has;
  } cases[] = {
      {"no node at all", {}, {}, Acceleration::Never, "no DRI render node"},
      {"only card nodes", {{"card0", "i915"}}, {}, Acceleration::Never, "no DRI render node"},
      {"a GPU's node", {{"renderD128", "i915"}}, {}, Acceleration::EngineDefault, "renderD128 (driver i915)"},
      {"a node that does not name its driver", {{"renderD128", ""}}, {}, Acceleration::EngineDefault, "renderD128"},
      {"a node the session may not open", {{"renderD128", "!Permission denied"}}, {}, Acceleration::Never,
       "renderD128: Permission denied"},
      {"a virtual node without a GPU", {{"renderD128", "vgem"}}, {}, Acceleration::Never, "vgem has no GPU"},
      {"the second node works", {{"renderD128", "!Permission denied"}, {"renderD129", "amdgpu"}}, {},
       Acceleration::EngineDefault, "renderD129 (driver amdgpu)"},
      {"software GL forced over a GPU", {{"renderD128", "i915"}}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
       Acceleration::Never, "LIBGL_ALWAYS_SOFTWARE=1"},
      {"LIBGL_ALWAYS_SOFTWARE off", {{"renderD128", "i915"}}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}},
       Acceleration::EngineDefault, "i915"},
      {"llvmpipe named", {{"renderD128", "i915"}}, {{"GALLIUM_DRIVER", "LLVMpipe"}}, Acceleration::Never,
       "GALLIUM_DRIVER=LLVMpipe"},
      {"a hardware gallium driver", {{"renderD128", "virtio_gpu"}}, {{"GALLIUM_DRIVER", "virgl"}},
       Acceleration::EngineDefault, "virtio_gpu"},
  };
  // Each row gets its own probe, so neither nodes nor variables leak from one case into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProbe probe;
    probe.nodes = c.nodes;
    probe.env = c.env;
    const auto choice = shell::choose_rendering(probe);
    EXPECT_EQ(choice.acceleration, c.want);
    // Only a part of the reason is compared, so its wording may change as long as the node,
    // driver, error or variable that decided is still named.
    EXPECT_NE(choice.reason.find(c.reason_has), std::string::npos) << choice.reason;
  }
}

TEST(RenderingPolicy, NodesAreTriedInNameOrderAndTheFirstUsableOneEndsTheProbe) {
  FakeProbe probe;
  // renderD128 fails to open, renderD129 opens and ends the search, and renderD130 must stay
  // untouched although it would work too.
  probe.nodes = {{"renderD130", "i915"}, {"renderD128", "!No such device"}, {"renderD129", "amdgpu"}};
  EXPECT_EQ(shell::choose_rendering(probe).acceleration, Acceleration::EngineDefault);
  EXPECT_EQ(probe.opened, (std::vector<std::string>{"renderD128", "renderD129"}));
}

TEST(RenderingPolicy, ASoftwareSwitchDecidesWithoutTouchingTheNodes) {
  FakeProbe probe;
  probe.nodes = {{"renderD128", "i915"}};
  // "true" switches software rendering on just as "1" does in the table above, where "0" leaves
  // the hardware in use.
  probe.env = {{"LIBGL_ALWAYS_SOFTWARE", "true"}};
  EXPECT_EQ(shell::choose_rendering(probe).acceleration, Acceleration::Never);
  // The GPU node would have opened, so an empty record shows that the variable is checked before
  // any node.
  EXPECT_TRUE(probe.opened.empty());
}

}  // namespace
