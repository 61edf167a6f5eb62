#include "shell/bridge_protocol.hpp"

#include "shell/permissions.hpp"

namespace shell {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Copies `text`, each byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF included)
// replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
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
  append_valid_utf8(out, reply.error);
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
