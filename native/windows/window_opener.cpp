#include "windows/window_opener.hpp"

#include <utility>

#include "config/app_config.hpp"
#include "url/url.hpp"

namespace windows {

shell::Result<> open_window(shell::Application& app, const settings::SettingsStore& settings,
                            std::string label, std::string url_text, std::string title,
                            std::optional<shell::OutsideActivation> outside,
                            const std::function<void(const std::string&)>& record) {
  if (app.has_window(label)) {
    // Only the focus moves: the caller's URL and title are not used, so a URL
    // that would not parse is no error here.
    static_cast<void>(outside ? app.present_for_outside(label, *outside) : app.focus_window(label));
    return {};
  }

  auto parsed = url::parse(url_text);
  if (!parsed) return shell::fail("bad url: " + std::string(url::message(parsed.error())));
  // A window shows web pages only: the application's own scheme would make
  // the page a local one, and file:, data:, javascript: and the like have no
  // business in a window of the server's.
  if (parsed->scheme() != "http" && parsed->scheme() != "https")
    return shell::fail(std::string(ONLY_WEB_URLS));

  shell::WindowSpec spec;
  spec.label = std::move(label);
  spec.content = shell::ExternalUrl{parsed->href()};
  spec.title = std::move(title);
  spec.inner_size = WINDOW_SIZE;
  spec.min_inner_size = WINDOW_MIN_SIZE;
  spec.resizable = true;
  spec.centered = false;
  spec.outside = std::move(outside);
  if (auto created = app.create_window(std::move(spec)); !created) return created;

  // The text as the caller gave it, not the parser's serialisation: that is
  // what a later "open recent machine" passes back in. A failed write costs
  // only that shortcut, so the new window still counts as success.
  if (record) {
    record(url_text);
  } else {
    static_cast<void>(settings.write_setting(settings::RECENT_MACHINE_URL, url_text));
  }
  return {};
}

std::string dashboard_address(std::string_view server_url) {
  while (server_url.ends_with('/')) server_url.remove_suffix(1);
  std::string address(server_url);
  address += DASHBOARD_PATH;
  return address;
}

std::string dashboard_url(const std::optional<std::string>& stored_server_url) {
  return dashboard_address(stored_server_url ? std::string_view(*stored_server_url) : config::DEFAULT_SERVER_URL);
}

shell::Result<> open_dashboard(shell::Application& app, const settings::SettingsStore& settings) {
  return open_window(app, settings, std::string(DASHBOARD_LABEL),
                     dashboard_url(settings.read_setting(settings::SERVER_URL)),
                     std::string(DASHBOARD_TITLE));
}

shell::Result<> reopen(shell::Application& app, const settings::SettingsStore& settings) {
  if (app.has_window(config::MAIN_WINDOW_LABEL)) {
    static_cast<void>(app.show_window(config::MAIN_WINDOW_LABEL));
    return app.focus_window(config::MAIN_WINDOW_LABEL);
  }
  if (app.has_window(DASHBOARD_LABEL)) {
    static_cast<void>(app.show_window(DASHBOARD_LABEL));
    return app.focus_window(DASHBOARD_LABEL);
  }
  const auto stored = settings.read_setting(settings::SERVER_URL);
  if (stored && !stored->empty()) return open_dashboard(app, settings);
  // No server set up: the connect page, where one is.
  shell::WindowSpec spec;
  spec.label = std::string(config::MAIN_WINDOW_LABEL);
  spec.content = shell::AppPage{std::string(config::MAIN_WINDOW_PAGE)};
  spec.title = std::string(config::MAIN_WINDOW_TITLE);
  spec.inner_size = config::MAIN_WINDOW_SIZE;
  spec.min_inner_size = config::MAIN_WINDOW_MIN_SIZE;
  spec.resizable = true;
  spec.centered = true;
  return app.create_window(std::move(spec));
}

}  // namespace windows
