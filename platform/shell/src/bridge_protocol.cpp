/*
 * Translates between the text a page exchanges with the bridge and the values the host works with,
 * and decides who runs a call. Names and arguments are decoded from JSON text, and replies are
 * encoded behind a leading marker that tells a value from an error. arguments_needed and
 * route_call use the same grant lookup for built-in commands, first to decide whether the
 * arguments are worth parsing and later whether the call may run. The functions keep no state of
 * their own.
 */
#include "shell_backend/bridge_protocol.hpp"

#include <optional>

#include "shell/refusal.hpp"
#include "shell_backend/bridge_limits.hpp"
#include "shell_backend/permissions.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace shell {

// Differences are gathered over the full length with no early exit, so the time taken does not
// show how many leading characters matched.
bool same_key(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Without `bytes` the parsed JSON value is the payload. With it, the text must be an array of byte
// values: "[0,255]" gives two raw bytes, while "[256]", "[-1]" and "[1.5]" fail. Empty text is not
// JSON and fails as well.
Result<Payload> decode_arguments(std::string_view text, bool bytes) {
  if (text.size() > MAX_ARGUMENTS_BYTES) return fail(ARGUMENTS_TOO_LARGE);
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
      // The tag is cut only when the message starts with a bracket and a closing "] " is found,
      // otherwise the message is kept whole.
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
    // The type test comes first: it turns away negatives, fractions and non-numbers, so the get
    // after it neither throws nor wraps.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
      return fail("invalid arguments: bytes must be an array of numbers from 0 to 255");
    raw.push_back(b.get<std::uint8_t>());
  }
  return Payload{std::move(raw)};
}

namespace {

// The four hex digits at `at`, or nothing.
std::optional<char32_t> hex4(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    // Each digit moves the earlier ones up by four bits: "00e9" passes through 0, 0 and 0xE to
    // 0xE9.
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Writes one code point as UTF-8 in one to four bytes: 0xE9 becomes 0xC3 0xA9. Surrogates must be
// resolved beforehand, as the caller does, because they would be encoded here like any other
// value.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// Gives nothing for text that is not one quoted literal: missing outer quotes, a bare quote
// inside, an unknown escape or an escape cut short.
std::optional<std::string> decode_string_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      // The whole run up to the next quote or backslash goes over in one piece, so a multi-byte
      // sequence is not split before its UTF-8 check.
      const std::size_t next = body.find_first_of("\"\\", i);
      text::append_valid_utf8(out, body.substr(i, next == std::string_view::npos ? body.size() - i : next - i));
      i = next == std::string_view::npos ? body.size() : next;
      continue;
    }
    // A body can end in a lone backslash when the last quote of the literal was itself escaped.
    if (i + 1 >= body.size()) return std::nullopt;
    const char escape = body[i + 1];
    i += 2;
    switch (escape) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case '/': out += '/'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return std::nullopt;
    }
    const auto unit = hex4(body, i);
    if (!unit) return std::nullopt;
    i += 4;
    char32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate counts only with the low one right after it.
      const auto low = body.substr(i).starts_with("\\u") ? hex4(body, i + 2) : std::nullopt;
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      } else {
        code = REPLACEMENT;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = REPLACEMENT;
    }
    append_code_point(out, code);
  }
  return out;
}

}  // namespace

// A malformed literal still yields a name, its own text, so callers have no error case to handle.
std::string command_name_from_json(std::string_view literal) {
  if (auto name = decode_string_literal(literal)) return std::move(*name);
  std::string out;
  text::append_valid_utf8(out, literal);
  return out;
}

// BridgeHost asks this before decoding. A false answer leaves the arguments null but does not stop
// the call, which route_call still has to settle.
bool arguments_needed(const PermissionManifest& manifest, const Invocation& call) {
  if (call.origin == PageOrigin::Local || call.server_page) return true;
  return is_builtin_command(call.name) &&
         resolve_grants(manifest, call.name, call.window_label, call.window_label, call.origin, call.page_url);
}

PageOrigin origin_of(std::string_view url) {
  auto parsed = url::parse(url);
  // A URL that does not parse counts as remote, the side with fewer rights.
  if (!parsed) return PageOrigin::Remote;
  if (parsed->scheme() == APP_SCHEME && parsed->hostname() == APP_HOST) return PageOrigin::Local;
  return PageOrigin::Remote;
}

std::string encode_bridge_reply(const Reply& reply) {
  if (reply.ok) {
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD. The default handler
    // would throw from dump.
    return REPLY_VALUE + reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string out(1, REPLY_ERROR);
  text::append_valid_utf8(out, reply.error);
  return out;
}

void route_call(Application& app, const PermissionManifest& manifest, std::span<Plugin> plugins,
                const CommandHandler& handler, const BuiltinRunner& builtins, Invocation call) {
  // Copies, because the call may be moved into the handler below while the "not found" answer
  // still needs both.
  const std::string name = call.name;
  const Responder responder = call.responder;
  if (is_builtin_command(name)) {
    if (!resolve_grants(manifest, name, call.window_label, call.window_label, call.origin, call.page_url))
      return responder.reject(not_allowed_text(name));
    // "window.close" splits into the group "window" and the operation "close".
    const auto dot = name.find('.');
    const std::string_view group = std::string_view(name).substr(0, dot);
    const std::string_view operation = std::string_view(name).substr(dot + 1);
    bool handled = false;
    for (Plugin& plugin : plugins) {
      // The first plugin with this name and a handler is the only one asked. If it answers false,
      // the built-in runner gets its turn.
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
