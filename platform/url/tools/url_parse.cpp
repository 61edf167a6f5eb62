// url-parse: asks the URL parser about one URL per input line.
//
// Each stdin line is a JSON string (the input) or a JSON array
// [input, base]. Each output line is a JSON object: the URL API's components
// on success, {"error": "<message>"} when parsing fails, or
// {"input_error": "..."} when the line itself is not understood (exit status 1
// at the end in that case).

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "usv_json.hpp"

namespace {

nlohmann::ordered_json describe(const url::Url& u) {
  nlohmann::ordered_json j;
  j["href"] = u.href();
  j["protocol"] = u.protocol();
  j["username"] = u.username();
  j["password"] = u.password();
  j["host"] = u.host();
  j["hostname"] = u.hostname();
  j["port"] = u.port();
  j["pathname"] = u.pathname();
  j["search"] = u.search();
  j["hash"] = u.hash();
  j["origin"] = u.origin();
  return j;
}

nlohmann::ordered_json answer(const std::string& line, bool& bad_input) {
  const auto parsed = nlohmann::json::parse(url::tools::replace_lone_surrogates(line), nullptr, false);
  std::string input;
  std::string base_text;
  bool has_base = false;
  if (parsed.is_string()) {
    input = parsed.get<std::string>();
  } else if (parsed.is_array() && parsed.size() == 2 && parsed[0].is_string() && parsed[1].is_string()) {
    input = parsed[0].get<std::string>();
    base_text = parsed[1].get<std::string>();
    has_base = true;
  } else {
    bad_input = true;
    return {{"input_error", "expected a JSON string or [input, base]"}};
  }
  std::optional<url::Url> base;
  if (has_base) {
    auto b = url::parse(base_text);
    if (!b) return {{"error", std::string(url::message(b.error()))}, {"in", "base"}};
    base = std::move(*b);
  }
  auto u = url::parse(input, base ? &*base : nullptr);
  if (!u) return {{"error", std::string(url::message(u.error()))}};
  return describe(*u);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  bool bad_input = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::cout << answer(line, bad_input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    std::cout.flush();
  }
  return bad_input ? 1 : 0;
}
