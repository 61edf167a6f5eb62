#pragma once
// Where the main window goes first. With a usable server URL stored, the
// window opens that server's dashboard straight away, exactly where the
// connect page would jump; otherwise (nothing stored, a value the connect
// page would not follow, the keyring not answering) the connect page loads
// and deals with it, showing the form.

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.hpp"

namespace windows {

// The dashboard of `stored`, as the connect page would navigate to it
// (`dashboard_address`), when `stored` begins
// with http:// or https:// (any case) and the result parses as an http(s)
// URL; nothing otherwise.
[[nodiscard]] std::optional<std::string> dashboard_of_stored(std::string_view stored);

// For the window `label` at start-up: the dashboard of the stored server for
// the main window, nothing for any other. Blocks on the keyring; worker only.
[[nodiscard]] std::optional<std::string> start_address(const settings::SettingsStore& settings,
                                                       std::string_view label);

}  // namespace windows
