/*
 * Assembles the shell's start-up configuration as one value: identity, the first window, tray,
 * icon and page assets go into an AppConfig, and make_context pairs that with the permission
 * manifest. Strings are copied out of the header's constants, while images and pages come from the
 * embedded accessors.
 */
#include "config/app_config.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "config/permission_manifest.hpp"

#include "embedded/icons.hpp"
#include "embedded/page_assets.hpp"

namespace config {

shell::AppConfig make_app_config() {
  shell::AppConfig app;
  app.identity = {
      .product_name = std::string(PRODUCT_NAME),
      .version = std::string(VERSION),
      .identifier = std::string(APP_IDENTIFIER),
  };

  shell::WindowEntry main_window;
  // GRANT_WINDOW_PATTERNS and links::is_reserved_label spell this label out as a literal, so
  // renaming the constant alone would leave the window outside its grants and its new name open to
  // links.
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
      .image = shell::Image{.png = embedded::icon_png(), .size = TRAY_IMAGE_SIZE},
      .icon_as_template = true,
      .title = std::nullopt,
      .tooltip = std::string(TRAY_TOOLTIP),
      .menu_on_left_click = true,
  };

  app.window_icon = shell::Image{.png = embedded::icon_32x32_png(), .size = WINDOW_ICON_SIZE};
  app.assets.emplace(std::string(INDEX_ASSET_KEY), shell::Asset{embedded::index_html_br()});
  app.assets.emplace(std::string(PROBLEM_ASSET_KEY), shell::Asset{embedded::problem_html_br()});
  app.assets.emplace(std::string(STYLE_ASSET_KEY), shell::Asset{embedded::app_css_br()});
  return app;
}

shell::Context make_context() {
  return shell::Context{.config = make_app_config(), .manifest = make_permission_manifest()};
}

}  // namespace config
