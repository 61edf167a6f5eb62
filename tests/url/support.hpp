#pragma once
// Helpers shared by the URL tests: exact-size parsing (so AddressSanitizer
// catches any read past the input) and loading the WPT conformance files.

#include <cstring>
#include <expected>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "usv_json.hpp"

namespace url_test {

// Parses a copy of `input` held in a heap block of exactly input.size() bytes
// (no terminator), so one byte too far is a heap-buffer-overflow under ASan.
inline std::expected<url::Url, url::ParseError> parse_exact(std::string_view input, const url::Url* base = nullptr) {
  const auto copy = std::make_unique_for_overwrite<char[]>(input.size());
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  return url::parse(std::string_view(copy.get(), input.size()), base);
}

// Reads one of the WPT URL files in place (tests/url/data; CMake sets QX_WPT_URL_DIR),
// turning unpaired surrogate escapes into U+FFFD as a script caller would.
inline nlohmann::json load_wpt(const std::string& name) {
  const std::string path = std::string(QX_WPT_URL_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return nlohmann::json::value_t::discarded;
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(url::tools::replace_lone_surrogates(text.str()), nullptr, false);
}

// The URL API attributes that urltestdata.json records, with their getters.
struct Component {
  const char* name;
  std::string (*get)(const url::Url&);
};
inline constexpr Component COMPONENTS[] = {
    {"href", [](const url::Url& u) { return u.href(); }},
    {"protocol", [](const url::Url& u) { return std::string(u.protocol()); }},
    {"username", [](const url::Url& u) { return std::string(u.username()); }},
    {"password", [](const url::Url& u) { return std::string(u.password()); }},
    {"host", [](const url::Url& u) { return std::string(u.host()); }},
    {"hostname", [](const url::Url& u) { return std::string(u.hostname()); }},
    {"port", [](const url::Url& u) { return std::string(u.port()); }},
    {"pathname", [](const url::Url& u) { return std::string(u.pathname()); }},
    {"search", [](const url::Url& u) { return std::string(u.search()); }},
    {"hash", [](const url::Url& u) { return std::string(u.hash()); }},
    {"origin", [](const url::Url& u) { return u.origin(); }},
};

// "" when both parse results agree (same error, or same value of every
// component); otherwise what differs.
inline std::string difference(const std::expected<url::Url, url::ParseError>& a,
                              const std::expected<url::Url, url::ParseError>& b) {
  if (a.has_value() != b.has_value()) {
    return std::string("one parse failed (") + std::string(url::message(!a ? a.error() : b.error())) +
           "), the other gave " + (a ? a->href() : b->href());
  }
  if (!a) return a.error() == b.error() ? "" : std::string(url::message(a.error())) + " vs " + std::string(url::message(b.error()));
  for (const auto& c : COMPONENTS) {
    if (c.get(*a) != c.get(*b)) return std::string(c.name) + ": \"" + c.get(*a) + "\" vs \"" + c.get(*b) + "\"";
  }
  return "";
}

}  // namespace url_test
