#pragma once
// The application's compiled-in configuration: identity, the first window,
// the tray entry, the images and the page assets. Fixed at build time; there
// is no configuration file, environment variable or command-line option.
//
// The constants are plain compile-time values usable from any thread. The
// builders return fresh plain data that borrows the compiled-in bytes (static
// storage), so the result stays valid for the whole process.

#include <string_view>

#include "shell/context.hpp"

namespace config {

// Also the credential store's service name for the two settings.
inline constexpr std::string_view APP_IDENTIFIER = QX_APP_ID;
inline constexpr std::string_view PRODUCT_NAME = "QX Remote Desktop";
inline constexpr std::string_view VERSION = QX_APP_VERSION;
// The RMM server used while none is stored: an HTTPS origin, no trailing "/".
inline constexpr std::string_view DEFAULT_SERVER_URL = "https://rmm.tolvarine.com";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_PAGE = "index.html";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Tolvarine Remote Desktop";
inline constexpr shell::Size MAIN_WINDOW_SIZE{1100, 760};
inline constexpr shell::Size MAIN_WINDOW_MIN_SIZE{800, 500};

inline constexpr std::string_view TRAY_ID = "qx-rd-tray";
inline constexpr std::string_view TRAY_TOOLTIP = "Tolvarine Remote Desktop";

inline constexpr shell::Size WINDOW_ICON_SIZE{32, 32};
inline constexpr shell::Size TRAY_IMAGE_SIZE{1024, 1024};

// The asset table's keys: the connect page, the page a window shows when its
// page cannot be shown (load failure, certificate, crash), and the style both
// share.
inline constexpr std::string_view INDEX_ASSET_KEY = "/index.html";
inline constexpr std::string_view PROBLEM_ASSET_KEY = "/problem.html";
inline constexpr std::string_view STYLE_ASSET_KEY = "/app.css";

// The configuration the shell builds the application from: the `main` window
// on the connect page (centred, 1100 x 760, at least 800 x 500, resizable),
// the tray entry (template image, tooltip, menu on a left click), the 32 x 32
// window icon and the asset table {"/index.html", "/problem.html": Brotli
// bytes}.
[[nodiscard]] shell::AppConfig make_app_config();

// The whole compiled-in context: `make_app_config()` plus the permission
// manifest (config/permission_manifest.hpp).
[[nodiscard]] shell::Context make_context();

}  // namespace config
