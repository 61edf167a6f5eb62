// Writes a libFuzzer seed corpus for url_fuzz from the WPT URL data: one file
// per input, "base 0xFF input" for inputs that have a base, and
// "url 0xFE host" for the set_host() path, into
// <fuzz folder>/seeds; also creates the empty <fuzz folder>/corpus that the
// fuzzer fills.
// Usage: url_fuzz_seeds <wpt-url folder> <fuzz folder>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "usv_json.hpp"

namespace {

nlohmann::json load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(url::tools::replace_lone_surrogates(text), nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: url_fuzz_seeds <wpt-url folder> <fuzz folder>\n";
    return 2;
  }
  const std::filesystem::path in = argv[1];
  const std::filesystem::path out = std::filesystem::path(argv[2]) / "seeds";
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (!error) std::filesystem::create_directories(std::filesystem::path(argv[2]) / "corpus", error);
  if (error) {
    std::cerr << "url_fuzz_seeds: cannot create " << out << ": " << error.message() << '\n';
    return 1;
  }
  std::size_t count = 0;
  const auto write = [&](const std::string& bytes) {
    std::ofstream file(out / ("wpt-" + std::to_string(count++)), std::ios::binary);
    file << bytes;
    return static_cast<bool>(file);
  };
  const auto urls = load(in / "urltestdata.json");
  const auto hosts = load(in / "toascii.json");
  if (!urls.is_array() || !hosts.is_array()) {
    std::cerr << "url_fuzz_seeds: cannot read the WPT URL data in " << in << '\n';
    return 1;
  }
  for (const auto& c : urls) {
    if (!c.is_object()) continue;
    const std::string input = c["input"].get<std::string>();
    bool ok = write(input);
    if (c["base"].is_string()) ok = write(c["base"].get<std::string>() + '\xFF' + input) && ok;
    if (!ok) {
      std::cerr << "url_fuzz_seeds: cannot write into " << out << '\n';
      return 1;
    }
  }
  for (const auto& c : hosts) {
    if (!c.is_object()) continue;
    const std::string host = c["input"].get<std::string>();
    if (!write("https://" + host + "/x") || !write(std::string("sc://h/p\xFE") + host + ":1")) return 1;
  }
  std::cout << "url_fuzz_seeds: " << count << " seeds in " << out << '\n';
  return 0;
}
