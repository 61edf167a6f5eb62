#include "commands/arguments.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <variant>

namespace commands {
namespace {

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

// Fixed notation with the fewest digits that read back as the same double.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed form of a double (the smallest subnormal) is about 330
  // characters.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
  std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// A quoted string with the escapes a reader of an error text needs.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
          std::array<char, 12> escape{};
          std::snprintf(escape.data(), escape.size(), "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape.data();
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case Type::binary:
      return "byte array";
    case Type::object:
      return "map";
    case Type::array:
      return "sequence";
  }
  return "null";
}

shell::Result<std::string> string_argument(const shell::Payload& args, std::string_view command,
                                           std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&args);
  if (json == nullptr) {
    std::string detail = "command ";
    detail += command;
    detail += " expected a value for key ";
    detail += key;
    detail += " but the IPC call used a bytes payload";
    return shell::fail(argument_error(command, key, detail));
  }
  const auto missing = [&] {
    std::string detail = "command ";
    detail += command;
    detail += " missing required key ";
    detail += key;
    return shell::fail(argument_error(command, key, detail));
  };
  // Arguments that are not an object hold no keys at all.
  if (!json->is_object()) return missing();
  const auto found = json->find(key);
  if (found == json->end()) return missing();
  if (!found->is_string()) {
    return shell::fail(
        argument_error(command, key, "invalid type: " + describe_json_value(*found) + ", expected a string"));
  }
  return found->get<std::string>();
}

}  // namespace commands
