/*
 * Chooses between turning hardware acceleration off and leaving it to the engine, and words the
 * reason for the choice. Requests for software GL in the environment are looked at first, then the
 * render nodes in sorted order, where the first that opens and has no listed software driver
 * settles it. Outside facts come in through the probe, and each rejected node's reason is kept for
 * the final message.
 */
#include "shell_backend/rendering_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned because `std::tolower` is undefined for negative values, which a
  // plain char above 127 can be.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa's switches for software rendering: any value but "0"/"false" turns
// LIBGL_ALWAYS_SOFTWARE on; GALLIUM_DRIVER names the driver.
bool truthy(std::string_view value) {
  const std::string v = lower(value);
  return !v.empty() && v != "0" && v != "false" && v != "no" && v != "off";
}

constexpr std::array<std::string_view, 4> SOFTWARE_GALLIUM{"llvmpipe", "softpipe", "swr", "lavapipe"};
// Kernel drivers of render nodes with no GPU behind them.
constexpr std::array<std::string_view, 2> SOFTWARE_DRM{"vgem", "vkms"};

// Only `name` is lowered, so the entries of `names` must be lowercase: "LLVMpipe" finds
// "llvmpipe".
bool listed(const auto& names, std::string_view name) {
  return std::ranges::find(names, lower(name)) != names.end();
}

}  // namespace

RenderingChoice choose_rendering(const RenderingProbe& probe) {
  if (auto forced = probe.environment("LIBGL_ALWAYS_SOFTWARE"); forced && truthy(*forced))
    return {Acceleration::Never, "software GL asked for (LIBGL_ALWAYS_SOFTWARE=" + *forced + ")"};
  if (auto driver = probe.environment("GALLIUM_DRIVER"); driver && listed(SOFTWARE_GALLIUM, *driver))
    return {Acceleration::Never, "software GL asked for (GALLIUM_DRIVER=" + *driver + ")"};

  std::vector<std::string> nodes = probe.render_nodes();
  std::erase_if(nodes, [](const std::string& n) { return !n.starts_with("renderD"); });
  if (nodes.empty()) return {Acceleration::Never, "no DRI render node"};
  std::ranges::sort(nodes);

  std::string tried;
  for (const std::string& node : nodes) {
    auto opened = probe.open_node(node);
    if (!tried.empty()) tried += "; ";
    if (!opened) {
      tried += node + ": " + opened.error();
      continue;
    }
    // A node that opens with an empty driver name is not listed, so it counts as usable and the
    // reason leaves the driver out.
    if (listed(SOFTWARE_DRM, *opened)) {
      tried += node + ": driver " + *opened + " has no GPU";
      continue;
    }
    return {Acceleration::EngineDefault,
            "render node " + node + (opened->empty() ? std::string() : " (driver " + *opened + ")")};
  }
  return {Acceleration::Never, "no usable DRI render node (" + tried + ")"};
}

}  // namespace shell
