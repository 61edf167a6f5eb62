/*
 * Holds rules for a page in its window: its zoom, whether the server's document is showing, which
 * popup addresses are allowed and how large a popup gets, and the window title. ZoomMemory keeps
 * one level per label and asks next_zoom_level for the next one; a label without an entry is at
 * 1.0. The other functions keep no state.
 */
#include "shell_backend/page_capabilities.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "url/url.hpp"

namespace shell {

namespace {

// Must stay in ascending order, since both directions take the first level they find past the
// current one.
constexpr std::array ZOOM_LEVELS{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels closer than this count as the same step.
constexpr double SAME = 0.005;

}  // namespace

double next_zoom_level(double current, ZoomStep step) noexcept {
  if (step == ZoomStep::Reset || !std::isfinite(current) || current <= 0) return 1.0;
  if (step == ZoomStep::In) {
    // From 1.0 the first level above 1.005 is 1.1; from 3.0 there is none, and the last level is
    // returned.
    for (double level : ZOOM_LEVELS)
      if (level > current + SAME) return level;
    return ZOOM_LEVELS.back();
  }
  for (auto it = ZOOM_LEVELS.rbegin(); it != ZOOM_LEVELS.rend(); ++it)
    if (*it < current - SAME) return *it;
  return ZOOM_LEVELS.front();
}

double ZoomMemory::level(std::string_view label) const {
  auto it = levels_.find(label);
  return it == levels_.end() ? 1.0 : it->second;
}

double ZoomMemory::step(std::string_view label, ZoomStep step) {
  const double next = next_zoom_level(level(label), step);
  auto it = levels_.find(label);
  // An exact comparison works because next is a literal or a table entry, never a computed value.
  if (next == 1.0) {
    // The default needs no entry.
    if (it != levels_.end()) levels_.erase(it);
  } else if (it != levels_.end()) {
    it->second = next;
  } else {
    levels_.emplace(std::string(label), next);
  }
  return next;
}

bool server_document_showing(const Document* document, std::string_view view_url) {
  if (!document || document->trust != DocumentTrust::Server) return false;
  auto shown = url::parse(view_url);
  auto started = url::parse(document->url);
  if (!shown || !started) return false;
  const std::string origin = started->origin();
  // Opaque origins all serialise as "null", so two unrelated ones would otherwise compare equal.
  return origin != "null" && shown->origin() == origin;
}

bool popup_target_allowed(std::string_view uri) {
  if (uri.empty() || uri == "about:blank") return true;
  auto parsed = url::parse(uri);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

PopupSize popup_size(PopupSize asked, PopupSize work_area) {
  const int width = asked.width > 0 ? asked.width : POPUP_WIDTH;
  const int height = asked.height > 0 ? asked.height : POPUP_HEIGHT;
  // The upper bound is raised to POPUP_MIN because std::clamp is undefined when it lies below the
  // lower one; in a tiny work area the popup gets POPUP_MIN.
  return {std::clamp(width, POPUP_MIN, std::max(POPUP_MIN, work_area.width)),
          std::clamp(height, POPUP_MIN, std::max(POPUP_MIN, work_area.height))};
}

std::string page_window_title(std::string_view page_title, std::string_view uri) {
  return std::string(page_title.empty() ? uri : page_title);
}

}  // namespace shell
