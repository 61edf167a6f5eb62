#pragma once
// Serving the compiled-in asset table; nothing is read from the file system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

struct AssetHit {
  std::string key;  // the table key that answered ("/index.html")
  const Asset* asset = nullptr;
};

// Looks a request path (as it appears in the URL, percent-encoded) up:
// drop one trailing "/", percent-decode, "" -> "index.html", drop the leading
// "/"; then the path, path + ".html", path + "/index.html". Nothing
// otherwise: an unknown path is not found.
[[nodiscard]] std::optional<AssetHit> lookup_asset(const AssetTable& table, std::string_view request_path);

// Expands a Brotli stream (RFC 7932).
[[nodiscard]] Result<std::vector<std::uint8_t>> brotli_expand(std::span<const std::uint8_t> compressed);

// A MIME type for the key's extension.
[[nodiscard]] std::string_view mime_type_for(std::string_view key);

// The application scheme's answer to a request for `request_path`: the
// asset expanded with its type, or "Not found" as plain text with status
// 404. An error only when a compiled-in asset does not expand (the request
// then fails rather than answering with a part of it).
struct AssetAnswer {
  unsigned status = 200;
  std::string reason;  // "OK", "Not Found"
  std::string mime;
  std::vector<std::uint8_t> bytes;
};
[[nodiscard]] Result<AssetAnswer> answer_asset(const AssetTable& table, std::string_view request_path);

}  // namespace shell
