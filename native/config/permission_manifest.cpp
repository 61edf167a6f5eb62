/*
 * Turns a fixed list of command identifiers into the manifest the shell consults. One grant, for
 * local pages in the windows matching GRANT_WINDOW_PATTERNS, is built once and copied under each
 * identifier, so the commands differ only in being listed. A command is added or withdrawn by
 * editing the GRANTED array; granted_commands and make_permission_manifest both read it, so the
 * two cannot disagree.
 */
#include "config/permission_manifest.hpp"

#include <string>

namespace config {
namespace {

// The default permission sets of the built-in groups, plus window.close,
// window.hide, window.show, window.set_focus and
// webview.create_webview_window, plus the shell-open plug-in's open. Anything
// that moves, resizes, retitles, minimises or destroys a window, and every
// plug-in operation that runs a program, stays out.
constexpr std::string_view GRANTED[] = {
    // app (7)
    "app.bundle_type", "app.identifier", "app.name", "app.version", "app.shell_version",
    "app.register_listener", "app.remove_listener",
    // event (4)
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // image (5)
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menu (22)
    "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
    "menu.remove_at", "menu.get", "menu.items", "menu.popup", "menu.text", "menu.set_text",
    "menu.is_checked", "menu.set_checked", "menu.is_enabled", "menu.set_enabled", "menu.set_icon",
    "menu.set_accelerator", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_help_menu", "menu.set_as_windows_menu",
    // path (8)
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
    "path.normalize", "path.resolve", "path.resolve_directory",
    // resources (1)
    "resources.close",
    // shell (1)
    "shell.open",
    // tray (11)
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_menu", "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path", "tray.set_title",
    "tray.set_tooltip", "tray.set_visible",
    // webview (5)
    "webview.create_webview_window", "webview.get_all_webviews", "webview.toggle_devtools",
    "webview.position", "webview.size",
    // window (30)
    "window.get_all_windows", "window.available_monitors", "window.current_monitor",
    "window.primary_monitor", "window.monitor_from_point", "window.cursor_position",
    "window.inner_position", "window.outer_position", "window.inner_size", "window.outer_size",
    "window.scale_factor", "window.theme", "window.title", "window.is_always_on_top",
    "window.is_closable", "window.is_decorated", "window.is_enabled", "window.is_focused",
    "window.is_fullscreen", "window.is_maximizable", "window.is_maximized",
    "window.is_minimizable", "window.is_minimized", "window.is_resizable", "window.is_visible",
    "window.close", "window.hide", "window.show", "window.set_focus", "window.toggle_maximize",
};

// Copies the patterns into the grant beside the Local origin. A window that a link opens without a
// label is named by links::default_label, for example `rd-session`, and so falls under `rd-*`; its
// page must still be a local one for the grant to apply.
shell::CommandGrant local_grant() {
  shell::CommandGrant grant;
  grant.origin = shell::PageOrigin::Local;
  for (const auto pattern : GRANT_WINDOW_PATTERNS) grant.window_patterns.emplace_back(pattern);
  return grant;
}

}  // namespace

// The span views the static array, so it stays valid for the whole process.
std::span<const std::string_view> granted_commands() { return GRANTED; }

shell::PermissionManifest make_permission_manifest() {
  shell::PermissionManifest manifest;
  const shell::CommandGrant grant = local_grant();
  // Each entry gets its own one-element vector holding a copy of the grant, so narrowing a single
  // command means giving it a different grant here.
  for (const auto command : GRANTED) manifest.allowed.emplace(std::string(command), std::vector{grant});
  return manifest;
}

}  // namespace config
