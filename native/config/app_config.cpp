#include "config/app_config.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "config/permission_manifest.hpp"

#if QX_HAVE_PAGE_ASSETS
#include "embedded/page_assets.hpp"
#endif
#if QX_HAVE_ICONS
#include "embedded/icons.hpp"
#endif

namespace config {
namespace {

// The compiled-in bytes, or nothing in a build that has no page and icon
// targets yet (the shell then serves and shows nothing for them).
std::span<const std::uint8_t> index_html_brotli() {
#if QX_HAVE_PAGE_ASSETS
  return embedded::index_html_br();
#else
  return {};
#endif
}

std::span<const std::uint8_t> window_icon_png() {
#if QX_HAVE_ICONS
  return embedded::icon_32x32_png();
#else
  return {};
#endif
}

std::span<const std::uint8_t> tray_image_png() {
#if QX_HAVE_ICONS
  return embedded::icon_png();
#else
  return {};
#endif
}

}  // namespace

shell::AppConfig make_app_config() {
  shell::AppConfig app;
  app.identity = {
      .product_name = std::string(PRODUCT_NAME),
      .version = std::string(VERSION),
      .identifier = std::string(APP_IDENTIFIER),
  };

  shell::WindowEntry main_window;
  main_window.label = std::string(MAIN_WINDOW_LABEL);
  main_window.create_at_start = true;
  main_window.page = shell::AppPage{std::string(MAIN_WINDOW_PAGE)};
  main_window.title = std::string(MAIN_WINDOW_TITLE);
  main_window.inner_size = MAIN_WINDOW_SIZE;
  main_window.min_inner_size = MAIN_WINDOW_MIN_SIZE;
  main_window.resizable = true;
  main_window.centered = true;
  app.windows.push_back(std::move(main_window));

  app.tray = shell::TrayConfig{
      .id = std::string(TRAY_ID),
      .image = shell::Image{.png = tray_image_png(), .size = TRAY_IMAGE_SIZE},
      .icon_as_template = true,
      .title = std::nullopt,
      .tooltip = std::string(TRAY_TOOLTIP),
      .menu_on_left_click = true,
  };

  app.window_icon = shell::Image{.png = window_icon_png(), .size = WINDOW_ICON_SIZE};
  app.assets.emplace(std::string(INDEX_ASSET_KEY), shell::Asset{index_html_brotli()});
  return app;
}

shell::Context make_context() {
  return shell::Context{.config = make_app_config(), .manifest = make_permission_manifest()};
}

}  // namespace config
