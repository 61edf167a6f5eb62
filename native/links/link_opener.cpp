/*
 * Carries a link from the main thread to a task, where decide judges it against the stored server
 * and windows::open_window acts on the result. Both ways of failing end in refuse, which logs,
 * notifies and brings the main window forward.
 */
#include "links/link_opener.hpp"

#include <cstdio>
#include <utility>

#include "config/app_config.hpp"
#include "links/deep_link.hpp"
#include "windows/window_opener.hpp"

namespace links {
namespace {

void refuse(shell::Application& app, const std::string& why) {
  std::fprintf(stderr, "qx-links: a link was not opened (%s)\n", why.c_str());
  app.notify(why, "");
  if (!app.has_window(config::MAIN_WINDOW_LABEL)) return;
  static_cast<void>(app.show_window(config::MAIN_WINDOW_LABEL));
  static_cast<void>(app.focus_window(config::MAIN_WINDOW_LABEL));
}

}  // namespace

LinkOpener::LinkOpener(const settings::SettingsStore& settings) : settings_(settings) {}

void LinkOpener::open_link(shell::Application& app, std::string link) const {
  // A link far over the limit is not even copied into the task.
  if (link.size() > MAX_LINK_BYTES) link.clear();
  // Captures the store and not `this`, so the task does not depend on the LinkOpener still
  // existing. A link cleared above fails in parse_link and is refused like any malformed one.
  app.spawn([&app, &settings = settings_, link = std::move(link)] {
    auto request = decide(link, settings.read_setting(settings::SERVER_URL));
    if (!request) {
      refuse(app, request.error());
      return;
    }
    auto opened = windows::open_window(app, settings, std::move(request->label), std::move(request->url),
                                       std::move(request->title));
    if (!opened) {
      std::fprintf(stderr, "qx-links: the link's window could not be opened (%s)\n", opened.error().c_str());
      refuse(app, std::string(NOT_VALID));
    }
  });
}

}  // namespace links
