/*
 * Each link becomes one spawned task that asks the memo for the stored server, has decide() turn
 * the link into a label, URL and title, then presents the window open under that label or creates
 * one if the budget admits it. Refusals, except the quiet one over budget, log, notify and raise
 * the main window. Tasks hold the opener and the application by reference, so both must outlive
 * them.
 */
#include "links/link_opener.hpp"

#include <cstdio>
#include <utility>

#include "config/app_config.hpp"
#include "links/deep_link.hpp"
#include "windows/window_opener.hpp"

namespace links {
namespace {

void bring_main_forward(shell::Application& app, const shell::OutsideActivation& activation) {
  if (!app.has_window(config::MAIN_WINDOW_LABEL)) return;
  static_cast<void>(app.show_window(config::MAIN_WINDOW_LABEL));
  static_cast<void>(app.present_for_outside(config::MAIN_WINDOW_LABEL, activation));
}

void refuse(shell::Application& app, const std::string& why, const shell::OutsideActivation& activation) {
  std::fprintf(stderr, "qx-links: a link was not opened (%s)\n", why.c_str());
  app.notify(why, "");
  bring_main_forward(app, activation);
}

}  // namespace

LinkOpener::LinkOpener(const settings::SettingsStore& settings, const settings::KnownServerMemo& known_server,
                       Now now)
    : settings_(settings), known_server_(known_server), now_(std::move(now)) {}

void LinkOpener::open_link(shell::Application& app, std::string link, shell::OutsideActivation activation) const {
  // A link far over the limit is not even copied into the task.
  if (link.size() > MAX_LINK_BYTES) link.clear();
  app.spawn([this, &app, link = std::move(link), activation = std::move(activation)] {
    // Answered on this worker, or on the one whose read is running.
    known_server_.with_server([this, &app, link, activation](const settings::KnownServer& server) {
      // Known does not mean configured: server.url may still be nothing past this check, and
      // decide() receives that case.
      if (!server.known) {
        refuse(app, std::string(SERVER_UNREADABLE), activation);
        return;
      }
      auto request = decide(link, server.url);
      if (!request) {
        refuse(app, request.error(), activation);
        return;
      }
      // Tested before the budget, so links to an open window use up no admission.
      if (app.has_window(request->label)) {
        static_cast<void>(app.present_for_outside(request->label, activation));
        return;
      }
      switch (budget_.admit(now_())) {
        case LinkBudget::Verdict::Open:
          break;
        case LinkBudget::Verdict::Refuse:
          refuse(app, std::string(TOO_MANY), activation);
          return;
        // Log only: a notification here would repeat for each further link of a burst.
        case LinkBudget::Verdict::RefuseQuietly:
          std::fprintf(stderr, "qx-links: a link was not opened (%s)\n", std::string(TOO_MANY).c_str());
          return;
      }
      // open_window looks for the label again, as another task may have created it meanwhile; it
      // then presents that window and record_recent is not called.
      auto opened = windows::open_window(app, settings_, std::move(request->label), std::move(request->url),
                                         std::move(request->title), activation,
                                         [this](const std::string& url) { record_recent(url); });
      if (!opened) {
        std::fprintf(stderr, "qx-links: the link's window could not be opened (%s)\n", opened.error().c_str());
        refuse(app, std::string(NOT_VALID), activation);
      }
    });
  });
}

void LinkOpener::record_recent(const std::string& url) const {
  // Held across the write, so a second link waits for the first one's outcome and, if that failed,
  // finds the flag set and skips the store.
  std::lock_guard lock(recent_lock_);
  if (recent_refused_) {
    std::fprintf(stderr, "qx-links: the recent machine was not recorded (an earlier write failed)\n");
    return;
  }
  if (auto written = settings_.write_setting(settings::RECENT_MACHINE_URL, url); !written) {
    recent_refused_ = true;
    std::fprintf(stderr, "qx-links: the recent machine was not recorded (%s)\n", written.error().c_str());
  }
}

}  // namespace links
