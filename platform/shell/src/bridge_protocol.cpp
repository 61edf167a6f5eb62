#include "shell/bridge_protocol.hpp"

#include "shell/permissions.hpp"
#include "text/utf8.hpp"

namespace shell {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<BridgeCall> decode_bridge_message(std::string_view text, std::string_view invoke_key) {
  if (invoke_key.empty()) return std::nullopt;
  auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto key = message.find("k");
  auto name = message.find("c");
  if (key == message.end() || !key->is_string() || name == message.end() || !name->is_string())
    return std::nullopt;
  if (!same_key(key->get_ref<const std::string&>(), invoke_key)) return std::nullopt;

  BridgeCall call{name->get<std::string>(), nlohmann::json::object()};
  if (auto bytes = message.find("b"); bytes != message.end()) {
    if (!bytes->is_array()) return std::nullopt;
    RawBytes raw;
    raw.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      raw.push_back(b.get<std::uint8_t>());
    }
    call.args = std::move(raw);
  } else if (auto args = message.find("a"); args != message.end()) {
    call.args = std::move(*args);
  }
  return call;
}

std::string encode_bridge_reply(const Reply& reply) {
  if (reply.ok) {
    return REPLY_VALUE + reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string out(1, REPLY_ERROR);
  text::append_valid_utf8(out, reply.error);
  return out;
}

void route_call(Application& app, const PermissionManifest& manifest, std::span<Plugin> plugins,
                const CommandHandler& handler, const BuiltinRunner& builtins, Invocation call) {
  const std::string name = call.name;
  const Responder responder = call.responder;
  if (is_builtin_command(name)) {
    if (!resolve_grants(manifest, name, call.window_label, call.window_label, call.origin, call.page_url))
      return responder.reject("Command " + name + " not allowed by ACL");
    const auto dot = name.find('.');
    const std::string_view group = std::string_view(name).substr(0, dot);
    const std::string_view operation = std::string_view(name).substr(dot + 1);
    bool handled = false;
    for (Plugin& plugin : plugins) {
      if (plugin.name == group && plugin.handle) {
        handled = plugin.handle(app, operation, call);
        break;
      }
    }
    if (!handled && builtins) handled = builtins(group, operation, call);
    if (!handled) responder.reject("Command " + name + " not found");
    return;
  }
  const bool handled = handler && handler(app, std::move(call));
  if (!handled) responder.reject("Command " + name + " not found");
}

}  // namespace shell
