#pragma once
// Opening the application's windows by label: every window after the first
// one goes through `open_window`, which focuses the open window with the label
// or creates a new one and records its URL as the most recent machine.
//
// Threads: both routines block on the shell's window requests and on the
// credential store, so they run inside tasks of the shell's task runtime,
// never on the main thread (from a worker the shell carries the window
// requests to the main thread and waits for them).
//
// Ownership: the shell owns every window it creates; nothing here keeps a
// handle, a label or any state between calls. No lock is held: two requests
// for one label may both find no window, and the shell's one-window-per-label
// rule then refuses the second creation with its own error text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.hpp"
#include "shell/application.hpp"
#include "shell/result.hpp"

namespace windows {

// Geometry of every window `open_window` creates.
inline constexpr shell::Size WINDOW_SIZE{1280, 820};
inline constexpr shell::Size WINDOW_MIN_SIZE{800, 500};

inline constexpr std::string_view DASHBOARD_LABEL = "dashboard";
inline constexpr std::string_view DASHBOARD_TITLE = "QX Dashboard";
inline constexpr std::string_view DASHBOARD_PATH = "/dashboard";

// The refusal for an address that parses but is no web page.
inline constexpr std::string_view ONLY_WEB_URLS = "bad url: only http and https URLs can be opened";

// Focuses the open window labelled `label` (its page, title and state stay as
// they are, a failed focus is ignored, nothing is stored, `url` is not even
// parsed); with `outside` (a request from outside, a link) it is presented
// with that activation instead, and a new window is opened for it too. Otherwise parses `url` as an absolute URL ("bad url: <parser
// message>" when it does not, ONLY_WEB_URLS when its scheme is neither http
// nor https), creates a resizable 1280 x 820 window (at least
// 800 x 500) that loads it as an external address with `title`, passes a
// refusal of the shell on unchanged, and on success writes `url` exactly as
// given as `recent_machine_url`, ignoring a failed write (with `record`,
// hands it to `record` instead).
[[nodiscard]] shell::Result<> open_window(shell::Application& app,
                                          const settings::SettingsStore& settings, std::string label,
                                          std::string url, std::string title,
                                          std::optional<shell::OutsideActivation> outside = std::nullopt,
                                          const std::function<void(const std::string&)>& record = {});

// The dashboard address of a server URL: every trailing "/" removed, then
// "/dashboard" appended; nothing is checked or trimmed besides.
[[nodiscard]] std::string dashboard_address(std::string_view server_url);

// The dashboard address for a stored server URL (nothing stored: the
// default), as `dashboard_address` makes it. Nothing
// else is trimmed; an empty stored text is a value, not an absence.
[[nodiscard]] std::string dashboard_url(const std::optional<std::string>& stored_server_url);

// Opens or focuses the `dashboard` window ("QX Dashboard") at the dashboard
// address of the stored server, read afresh on every call even when the
// window is already open. The result is that of `open_window`.
[[nodiscard]] shell::Result<> open_dashboard(shell::Application& app,
                                             const settings::SettingsStore& settings);

// Brings the user a window to work in when none is on show: the `main`
// window when it still exists (shown, then focused), else the dashboard
// window (focused when open; opened as `open_dashboard` does when a server
// URL is stored), else the connect page in a new `main` window, as at start.
// Reads the store: runs in a task.
[[nodiscard]] shell::Result<> reopen(shell::Application& app, const settings::SettingsStore& settings);

}  // namespace windows
