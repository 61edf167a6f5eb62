/*
 * Answers a page request from a table of brotli-compressed assets. answer_asset drives the rest:
 * it has the path resolved to a table entry, expands that entry's bytes and derives the MIME type.
 * An unknown path is an ordinary 404 answer, while bytes that do not decompress come back as an
 * error result. Nothing is kept between requests, so each hit decompresses its asset again.
 */
#include "shell_backend/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "url/url.hpp"

namespace shell {
namespace {

// The result points into the table and travels on inside AssetHit, so the table must outlive the
// hit.
const Asset* find(const AssetTable& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<AssetHit> lookup_asset(const AssetTable& table, std::string_view request_path) {
  // The query and fragment never name an asset.
  if (auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos)
    request_path = request_path.substr(0, cut);
  // One trailing slash goes, so "/docs/" is looked up as "/docs", and "/" becomes empty and then
  // the index page.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  // Decoding comes after the cut above, so an encoded "%3F" stays part of the name instead of
  // starting a query.
  std::string path = url::percent_decode(request_path);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // The path is only ever a key into the compiled-in table: "..", encoded
  // separators and the like can name nothing but a table entry.
  // Nothing else stands in for a missing page: an unknown path is not found,
  // rather than the index page loading itself under every name.
  const std::array<std::string, 3> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html"};
  // The first match wins, so an exact key goes before the guesses. For "/docs/" the keys tried are
  // "/docs", "/docs.html" and "/docs/index.html".
  for (const auto& key : candidates) {
    if (const Asset* asset = find(table, key)) return AssetHit{key, asset};
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> brotli_expand(std::span<const std::uint8_t> compressed) {
  // The deleter frees the decoder on each way out of the function, the error returns included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("brotli: out of memory");

  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk{};
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Each pass offers the whole chunk again and appends only what was written. The decoder itself
  // advances next_in and available_in, so the next pass resumes where this one stopped.
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All the input was handed over at the start, so a wish for more means that the data ends
    // early. Empty input ends here too.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("brotli: truncated stream");
    return fail(std::string("brotli: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

std::string_view mime_type_for(std::string_view key) {
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr std::array<Type, 9> types{{{".html", "text/html"},
                                              {".js", "text/javascript"},
                                              {".css", "text/css"},
                                              {".svg", "image/svg+xml"},
                                              {".png", "image/png"},
                                              {".json", "application/json"},
                                              {".ico", "image/x-icon"},
                                              {".woff2", "font/woff2"},
                                              {".txt", "text/plain"}}};
  for (const auto& t : types) {
    // The comparison is case-sensitive: a key ending in ".HTML" falls through to the generic type.
    if (key.ends_with(t.ext)) return t.mime;
  }
  return "application/octet-stream";
}

Result<AssetAnswer> answer_asset(const AssetTable& table, std::string_view request_path) {
  auto hit = lookup_asset(table, request_path);
  if (!hit) {
    constexpr std::string_view NOT_FOUND = "Not found";
    return AssetAnswer{404, "Not Found", "text/plain; charset=utf-8", {NOT_FOUND.begin(), NOT_FOUND.end()}};
  }
  auto bytes = brotli_expand(hit->asset->brotli);
  if (!bytes) return fail(bytes.error());
  // The type comes from the key that matched, not from the request: "/docs" served from
  // "/docs.html" is text/html.
  return AssetAnswer{200, "OK", std::string(mime_type_for(hit->key)), std::move(*bytes)};
}

}  // namespace shell
