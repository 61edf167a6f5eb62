#include "shell_backend/bridge_protocol.hpp"

#include "shell_backend/permissions.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace shell {

bool same_key(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Result<Payload> decode_arguments(std::string_view text, bool bytes) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // The parser's own message says where; without exceptions it gives
    // none, so run it once more only for the text.
    try {
      const auto unreachable = nlohmann::json::parse(text);
      static_cast<void>(unreachable);
    } catch (const nlohmann::json::exception& e) {
      // Past the library's "[json.exception...] " tag.
      std::string_view what = e.what();
      if (const auto tag = what.find("] "); what.starts_with('[') && tag != std::string_view::npos)
        what.remove_prefix(tag + 2);
      return fail("invalid arguments: " + std::string(what));
    }
    return fail("invalid arguments: not JSON");
  }
  if (!bytes) return Payload{std::move(value)};
  if (!value.is_array()) return fail("invalid arguments: bytes must be an array of numbers from 0 to 255");
  RawBytes raw;
  raw.reserve(value.size());
  for (const auto& b : value) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
      return fail("invalid arguments: bytes must be an array of numbers from 0 to 255");
    raw.push_back(b.get<std::uint8_t>());
  }
  return Payload{std::move(raw)};
}

PageOrigin origin_of(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return PageOrigin::Remote;
  if (parsed->scheme() == APP_SCHEME && parsed->hostname() == APP_HOST) return PageOrigin::Local;
  return PageOrigin::Remote;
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
