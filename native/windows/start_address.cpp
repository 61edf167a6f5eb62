/*
 * Derives the main window's first address from the stored server URL, checking the prefix of the
 * raw text and then the scheme of the parsed result. Nothing is returned when either check fails.
 */
#include "windows/start_address.hpp"

#include <cctype>

#include "config/app_config.hpp"
#include "url/url.hpp"
#include "windows/window_opener.hpp"

namespace windows {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is folded, so the prefix must be lowercase; the cast keeps bytes above 127
    // from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> dashboard_of_stored(std::string_view stored) {
  // The connect page's own test for a typed or stored URL.
  if (!starts_with_nocase(stored, "http://") && !starts_with_nocase(stored, "https://")) return std::nullopt;
  auto parsed = url::parse(dashboard_address(stored));
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  return parsed->href();
}

std::optional<std::string> start_address(const settings::SettingsStore& settings, std::string_view label) {
  // Comes first so other windows never wait on the keyring.
  if (label != config::MAIN_WINDOW_LABEL) return std::nullopt;
  auto stored = settings.read_setting(settings::SERVER_URL);
  if (!stored) return std::nullopt;
  return dashboard_of_stored(*stored);
}

}  // namespace windows
