// The compiled-in configuration and the permission manifest.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>

#include "config/app_config.hpp"
#include "config/permission_manifest.hpp"
#include "embedded/icons.hpp"
#include "embedded/page_assets.hpp"

namespace {

// Builds the configuration in memory and compares it with literal values, without starting an
// application. A deliberate change to a name, version or size in the configuration therefore has
// to be repeated here.
TEST(AppConfig, IdentityAndMainWindow) {
  const shell::AppConfig app = config::make_app_config();
  EXPECT_EQ(app.identity.identifier, "com.tolvarine.qxrd");
  EXPECT_EQ(app.identity.product_name, "QX Remote Desktop");
  EXPECT_EQ(app.identity.version, "0.1.0");
  EXPECT_EQ(config::DEFAULT_SERVER_URL, "https://rmm.tolvarine.com");

  // Stops the test here if the list is empty, since front() on an empty vector is undefined.
  ASSERT_EQ(app.windows.size(), 1u);
  const shell::WindowEntry& main_window = app.windows.front();
  EXPECT_EQ(main_window.label, "main");
  EXPECT_TRUE(main_window.create_at_start);
  EXPECT_EQ(main_window.page.path, "index.html");
  EXPECT_EQ(main_window.title, "Tolvarine Remote Desktop");
  // The extra parentheses keep the braced size together as one macro argument. The preprocessor
  // does not treat braces as grouping, so it would otherwise split at the comma between 1100 and
  // 760.
  EXPECT_EQ(main_window.inner_size, (shell::Size{1100, 760}));
  EXPECT_EQ(main_window.min_inner_size, (shell::Size{800, 500}));
  EXPECT_TRUE(main_window.resizable);
  EXPECT_TRUE(main_window.centered);
}

// Covers the optional tray entry, the window icon and the embedded pages, including whether the
// configuration points at the embedded data or at a copy of it.
TEST(AppConfig, TrayIconsAndAssets) {
  const shell::AppConfig app = config::make_app_config();
  // Must hold before the lines below reach through the optional with an arrow.
  ASSERT_TRUE(app.tray.has_value());
  EXPECT_EQ(app.tray->id, "qx-rd-tray");
  EXPECT_EQ(app.tray->tooltip, "Tolvarine Remote Desktop");
  // An absent title is expected, which is not the same as a title holding an empty string.
  EXPECT_EQ(app.tray->title, std::nullopt);
  EXPECT_TRUE(app.tray->icon_as_template);
  EXPECT_TRUE(app.tray->menu_on_left_click);
  EXPECT_EQ(app.tray->image.size, (shell::Size{1024, 1024}));
  EXPECT_EQ(app.window_icon.size, (shell::Size{32, 32}));

  // Together with the three lookups below this pins the exact set: three entries, and three
  // different keys that must be present, leave no room for a fourth.
  ASSERT_EQ(app.assets.size(), 3u);
  EXPECT_TRUE(app.assets.contains("/index.html"));
  // The compiled-in bytes themselves, borrowed for the whole process.
  const auto same_bytes = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Compares address and length, not contents, so a copy with equal bytes fails. The empty check
    // is needed because two empty spans may both hold a null pointer and length 0, and would then
    // count as the same.
    return !a.empty() && a.data() == b.data() && a.size() == b.size();
  };
  EXPECT_TRUE(same_bytes(app.assets.at("/index.html").brotli, embedded::index_html_br()));
  ASSERT_TRUE(app.assets.contains("/problem.html"));
  EXPECT_TRUE(same_bytes(app.assets.at("/problem.html").brotli, embedded::problem_html_br()));
  ASSERT_TRUE(app.assets.contains("/app.css"));
  EXPECT_TRUE(same_bytes(app.assets.at("/app.css").brotli, embedded::app_css_br()));
  EXPECT_TRUE(same_bytes(app.window_icon.png, embedded::icon_32x32_png()));
  EXPECT_TRUE(same_bytes(app.tray->image.png, embedded::icon_png()));
}

// The context has to bundle the same configuration and manifest that the separate functions
// produce. The identifier stands in for the whole configuration, while the allowed commands are
// compared in full.
TEST(AppConfig, ContextCarriesConfigAndManifest) {
  const shell::Context context = config::make_context();
  EXPECT_EQ(context.config.identity.identifier, "com.tolvarine.qxrd");
  EXPECT_EQ(context.manifest.allowed, config::make_permission_manifest().allowed);
}

// Compares in both directions: a command missing from the manifest fails, and so does one granted
// without being listed here.
TEST(PermissionManifest, HoldsExactlyTheGrantedCommands) {
  const shell::PermissionManifest manifest = config::make_permission_manifest();
  // A denial wins over a grant for the same command, so an entry here could take away a command
  // that the allowed list still shows.
  EXPECT_TRUE(manifest.denied.empty());

  // Being a set, the list may be written in any order, but a name typed twice collapses into one
  // entry.
  const std::set<std::string> expected = {
      "app.bundle_type", "app.identifier", "app.name", "app.version", "app.shell_version",
      "app.register_listener", "app.remove_listener",
      "event.emit", "event.emit_to", "event.listen", "event.unlisten",
      "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
      "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert",
      "menu.remove", "menu.remove_at", "menu.get", "menu.items", "menu.popup", "menu.text",
      "menu.set_text", "menu.is_checked", "menu.set_checked", "menu.is_enabled",
      "menu.set_enabled", "menu.set_icon", "menu.set_accelerator", "menu.set_as_app_menu",
      "menu.set_as_window_menu", "menu.set_as_help_menu", "menu.set_as_windows_menu",
      "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
      "path.normalize", "path.resolve", "path.resolve_directory",
      "resources.close",
      "shell.open",
      "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon",
      "tray.set_icon_as_template", "tray.set_menu", "tray.set_show_menu_on_left_click",
      "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
      "webview.create_webview_window", "webview.get_all_webviews", "webview.toggle_devtools",
      "webview.position", "webview.size",
      "window.get_all_windows", "window.available_monitors", "window.current_monitor",
      "window.primary_monitor", "window.monitor_from_point", "window.cursor_position",
      "window.inner_position", "window.outer_position", "window.inner_size",
      "window.outer_size", "window.scale_factor", "window.theme", "window.title",
      "window.is_always_on_top", "window.is_closable", "window.is_decorated",
      "window.is_enabled", "window.is_focused", "window.is_fullscreen",
      "window.is_maximizable", "window.is_maximized", "window.is_minimizable",
      "window.is_minimized", "window.is_resizable", "window.is_visible", "window.close",
      "window.hide", "window.show", "window.set_focus", "window.toggle_maximize",
  };
  // Catches such a duplicate, or a line lost while editing, before the list is used to judge the
  // manifest.
  ASSERT_EQ(expected.size(), 94u) << "the reference list itself";

  std::set<std::string> granted;
  for (const auto& [command, grants] : manifest.allowed) granted.insert(command);
  EXPECT_EQ(granted, expected);

  // The one grant every command must carry: local pages only, in windows picked by label, with no
  // web-view pattern.
  const shell::CommandGrant only_grant{
      .origin = shell::PageOrigin::Local,
      .remote_url_pattern = {},
      .window_patterns = {"dashboard", "main", "rd-*", "recent"},
      .webview_patterns = {},
  };
  for (const auto& [command, grants] : manifest.allowed) {
    SCOPED_TRACE(command);
    // A fatal check, because front() needs an element. It ends the test at the first command with
    // another number of grants, and the trace names that command.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants.front(), only_grant);
  }
}

// Repeats the check as counts per group, which shows at once which group grew or shrank.
TEST(PermissionManifest, GroupSizes) {
  std::map<std::string, int> per_group;
  for (const auto& [command, grants] : config::make_permission_manifest().allowed) {
    // The group is the text before the first dot, so "window.title" counts under "window". A name
    // without a dot would count whole, as a group of its own, and fail the comparison.
    ++per_group[command.substr(0, command.find('.'))];
  }
  // These counts add up to 94, the size of the list in the previous test, so granting or
  // withdrawing a command means changing both.
  const std::map<std::string, int> expected = {
      {"app", 7},     {"event", 4}, {"image", 5}, {"menu", 22},    {"path", 8},
      {"resources", 1}, {"shell", 1}, {"tray", 11}, {"webview", 5}, {"window", 30},
  };
  EXPECT_EQ(per_group, expected);
}

}  // namespace
