#pragma once
// The compiled-in context that the application hands the shell when it builds:
// configuration, page assets, images and the permission manifest. Plain data,
// read-only once built, safe to read from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A compiled-in page asset: the bytes as stored, Brotli-compressed (RFC 7932).
struct Asset {
  std::span<const std::uint8_t> brotli;
};

// Keys carry a leading "/" ("/index.html").
using AssetTable = std::map<std::string, Asset, std::less<>>;

// A compiled-in image, as PNG bytes.
struct Image {
  std::span<const std::uint8_t> png;
  Size size;
};

// What a window shows: a page of the application's own asset origin, or an
// external address that the web view loads as it is.
struct AppPage {
  std::string path;  // "index.html"
};
struct ExternalUrl {
  std::string href;  // already parsed and serialised
};

struct WindowEntry {
  std::string label;
  bool create_at_start = true;
  AppPage page;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool centered = false;
};

struct TrayConfig {
  std::string id;
  Image image;
  bool icon_as_template = false;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  bool menu_on_left_click = true;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowEntry> windows;
  std::optional<TrayConfig> tray;
  Image window_icon;
  AssetTable assets;
};

// ---- Permission manifest ---------------------------------------------------

enum class PageOrigin : std::uint8_t { Local, Remote };

struct CommandGrant {
  // Local grants admit pages of the application's own origin. A remote grant
  // admits pages whose URL matches `remote_url_pattern`.
  PageOrigin origin = PageOrigin::Local;
  std::string remote_url_pattern;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct PermissionManifest {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

struct Context {
  AppConfig config;
  PermissionManifest manifest;
};

}  // namespace shell
