#pragma once
// Whether the web views composite on the GPU. Where the session has no
// hardware rendering (no DRI render node that opens, or a software GL
// renderer asked for), accelerated compositing only burns CPU on software
// GL, so the views run without it; with hardware rendering the engine's own
// default stays. Decided once per process, before the first window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

enum class Acceleration : std::uint8_t {
  EngineDefault,  // leave the engine's policy alone
  Never,          // no accelerated compositing
};

// What the session offers for rendering. The backend's probe reads the
// system; tests use a fake.
class RenderingProbe {
 public:
  virtual ~RenderingProbe() = default;
  // Names of the DRI render nodes present ("renderD128"), in any order.
  [[nodiscard]] virtual std::vector<std::string> render_nodes() const = 0;
  // Opens the node for rendering: its kernel driver's name (empty when the
  // node does not say), or why it cannot be opened.
  [[nodiscard]] virtual Result<std::string> open_node(std::string_view name) const = 0;
  // An environment variable of the process, if set.
  [[nodiscard]] virtual std::optional<std::string> environment(std::string_view name) const = 0;
};

struct RenderingChoice {
  Acceleration acceleration = Acceleration::EngineDefault;
  std::string reason;  // one line for the debug log
};

// Nodes are tried in name order; the first that opens with a driver that
// drives real hardware decides.
[[nodiscard]] RenderingChoice choose_rendering(const RenderingProbe& probe);

}  // namespace shell
