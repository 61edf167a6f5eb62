/*
 * Remembers the size, position and maximized state of windows by label, and fits a remembered
 * place to the monitors present. The list runs from most recent to oldest, with one entry per
 * label and at most LIMIT entries; both parse and remember keep it that way, and lookups and
 * trimming rely on that order. Text from serialize can be read back by parse, which skips bad
 * entries instead of failing. PlacesWriter is separate from the list and lets only newer
 * generations of text through to its write callback.
 */
#include "shell_backend/window_places.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace shell {

namespace {

using nlohmann::json;

// Labels longer than this are not the application's.
constexpr std::size_t LABEL_MAX = 256;
// How much of a window must be on a monitor for the user to reach it.
constexpr int VISIBLE = 64;

std::optional<int> integer_in(const json& object, const char* key, int low, int high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Must come before the signed read: 18446744073709551615 would turn into -1 there and pass as a
  // valid x or y.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<std::pair<std::string, WindowPlace>> read_entry(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto label = item.find("label");
  if (label == item.end() || !label->is_string()) return std::nullopt;
  const auto& text = label->get_ref<const std::string&>();
  if (text.empty() || text.size() > LABEL_MAX) return std::nullopt;
  WindowPlace place;
  auto width = integer_in(item, "width", 1, WindowPlaces::MAX_EXTENT);
  auto height = integer_in(item, "height", 1, WindowPlaces::MAX_EXTENT);
  if (!width || !height) return std::nullopt;
  place.width = *width;
  place.height = *height;
  // Unlike a bad size, a missing or out-of-range coordinate doesn't reject the entry; it only
  // costs the position.
  auto x = integer_in(item, "x", -WindowPlaces::MAX_EXTENT, WindowPlaces::MAX_EXTENT);
  auto y = integer_in(item, "y", -WindowPlaces::MAX_EXTENT, WindowPlaces::MAX_EXTENT);
  // A position is both coordinates or none.
  if (x && y) {
    place.x = x;
    place.y = y;
  }
  // A missing flag keeps WindowPlace's default, while one of the wrong type rejects the whole
  // entry.
  if (auto maximized = item.find("maximized"); maximized != item.end()) {
    if (!maximized->is_boolean()) return std::nullopt;
    place.maximized = maximized->get<bool>();
  }
  return std::pair{text, place};
}

// Dereferences x and y, so the caller must have checked that both are set. On a monitor 1920 wide
// at x 0, a window 800 wide at x 1856 still shows 64 pixels and counts; at x 1900 it shows 20 and
// doesn't. Windows smaller than VISIBLE must fit entirely in that dimension.
bool reachable(const WindowPlace& place, const ScreenRect& monitor) {
  const int left = std::max(*place.x, monitor.x);
  const int right = std::min(*place.x + place.width, monitor.x + monitor.width);
  const int top = std::max(*place.y, monitor.y);
  const int bottom = std::min(*place.y + place.height, monitor.y + monitor.height);
  // The top edge (where the title bar is) must be on the monitor too.
  return *place.y >= monitor.y && *place.y < monitor.y + monitor.height &&
         right - left >= std::min(VISIBLE, place.width) && bottom - top >= std::min(VISIBLE, place.height);
}

}  // namespace

bool is_session_label(std::string_view label) noexcept { return label.starts_with("rd-"); }

WindowPlaces WindowPlaces::parse(std::string_view text) {
  WindowPlaces places;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // result is an empty list.
  json document = json::parse(text, nullptr, false);
  if (!document.is_object()) return places;
  auto windows = document.find("windows");
  if (windows == document.end() || !windows->is_array()) return places;
  for (const json& item : *windows) {
    // Counts kept entries only; invalid and duplicate items don't use up the limit.
    if (places.entries_.size() == LIMIT) break;
    auto entry = read_entry(item);
    if (!entry) continue;
    // The first (most recent) entry of a label counts.
    if (std::ranges::any_of(places.entries_, [&](const Entry& e) { return e.label == entry->first; })) continue;
    places.entries_.push_back(Entry{std::move(entry->first), entry->second});
  }
  return places;
}

std::string WindowPlaces::serialize() const {
  json windows = json::array();
  for (const Entry& entry : entries_) {
    json item{{"label", entry.label},
              {"width", entry.place.width},
              {"height", entry.place.height},
              {"maximized", entry.place.maximized}};
    if (entry.place.x && entry.place.y) {
      item["x"] = *entry.place.x;
      item["y"] = *entry.place.y;
    }
    windows.push_back(std::move(item));
  }
  return json{{"windows", std::move(windows)}}.dump(1) + "\n";
}

void WindowPlaces::remember(std::string_view label, const WindowPlace& place) {
  if (label.empty() || label.size() > LABEL_MAX || place.width <= 0 || place.height <= 0) return;
  WindowPlace kept = place;
  kept.width = std::min(kept.width, MAX_EXTENT);
  kept.height = std::min(kept.height, MAX_EXTENT);
  if (!kept.x || !kept.y) kept.x = kept.y = std::nullopt;
  // Erasing before inserting moves a known label to the front without duplicating it, so the
  // resize below drops the oldest entry.
  std::erase_if(entries_, [&](const Entry& e) { return e.label == label; });
  entries_.insert(entries_.begin(), Entry{std::string(label), kept});
  if (entries_.size() > LIMIT) entries_.resize(LIMIT);
}

void WindowPlaces::remember_all(const WindowPlaces& newer) {
  // Goes from oldest to newest because each remember puts its entry in front: merging [A, B] into
  // [C] adds B, then A, and gives [A, B, C].
  for (auto it = newer.entries_.rbegin(); it != newer.entries_.rend(); ++it) remember(it->label, it->place);
}

std::optional<WindowPlace> WindowPlaces::place_for(std::string_view label) const {
  for (const Entry& entry : entries_)
    if (entry.label == label) return entry.place;
  if (!is_session_label(label)) return std::nullopt;
  // The first session entry is the most recent one. With [main, rd-2, rd-1], asking for rd-9 gives
  // the size of rd-2.
  for (const Entry& entry : entries_) {
    if (!is_session_label(entry.label)) continue;
    // Its size and state; its position is another window's.
    WindowPlace place = entry.place;
    place.x = place.y = std::nullopt;
    return place;
  }
  return std::nullopt;
}

WindowPlace fit_to_screen(WindowPlace place, int min_width, int min_height, std::span<const ScreenRect> monitors) {
  // Bounding the minimum first keeps low <= high, which the std::clamp calls below require.
  const int low_width = std::clamp(min_width, 1, WindowPlaces::MAX_EXTENT);
  const int low_height = std::clamp(min_height, 1, WindowPlaces::MAX_EXTENT);
  place.width = std::clamp(place.width, low_width, WindowPlaces::MAX_EXTENT);
  place.height = std::clamp(place.height, low_height, WindowPlaces::MAX_EXTENT);
  if (!place.x || !place.y) {
    place.x = place.y = std::nullopt;
    return place;
  }
  if (monitors.empty()) {
    place.x = place.y = std::nullopt;
    return place;
  }
  if (std::ranges::any_of(monitors, [&](const ScreenRect& m) { return reachable(place, m); })) return place;
  const ScreenRect& home = monitors.front();
  // The minimum is applied last, so it wins over a monitor that is smaller than it.
  place.width = std::max(low_width, std::min(place.width, home.width));
  place.height = std::max(low_height, std::min(place.height, home.height));
  // Centres the window: 800 wide on a 1920 monitor at x 0 gives x 560. One larger than the monitor
  // starts at its left or top edge, not before it.
  place.x = home.x + std::max(0, (home.width - place.width) / 2);
  place.y = home.y + std::max(0, (home.height - place.height) / 2);
  return place;
}

void PlacesWriter::write(std::uint64_t generation, const std::string& text) {
  // Held during write_ as well, so an older text can't land after a newer one. Repeated or older
  // generations are dropped.
  std::lock_guard lock(lock_);
  if (generation <= written_) return;
  written_ = generation;
  write_(text);
}

}  // namespace shell
