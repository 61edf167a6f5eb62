#pragma once
// What the window's own widgets say to assistive technology: the names of
// the bars and buttons (each says what it does and to which thing), the
// announcements of changes a user who does not see the screen must hear,
// and the download strip's sizes and times. The GTK backend only attaches
// these words to its widgets. Pure functions, safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell_backend/download_plan.hpp"
#include "shell_backend/keyboard_capture.hpp"

namespace shell::accessible {

// The find bar's close button, and the loading bar over the page.
inline constexpr std::string_view FIND_CLOSE_NAME = "Close find bar";
inline constexpr std::string_view LOAD_PROGRESS_NAME = "Page loading progress";

// Said when the window takes the keyboard: what now goes to the remote
// machine, and how to get the keyboard back (the notice's own words).
[[nodiscard]] std::string capture_announcement();
// Said when the keyboard comes back, or nothing when the user has left the
// window anyway (its focus went elsewhere, it was minimised).
[[nodiscard]] std::optional<std::string> release_announcement(CaptureEnd end);

// The strip's row for the file `name`: the row, its progress bar and its
// buttons.
[[nodiscard]] std::string download_row_name(std::string_view name);
[[nodiscard]] std::string download_progress_name(std::string_view name);
[[nodiscard]] std::string download_cancel_name(std::string_view name);
[[nodiscard]] std::string download_dismiss_name(std::string_view name);
[[nodiscard]] std::string download_retry_name(std::string_view name);
[[nodiscard]] std::string download_open_name(std::string_view name);
[[nodiscard]] std::string download_folder_name(std::string_view name);

// The row's buttons once the download has ended.
inline constexpr std::string_view RETRY_LABEL = "Try again";
inline constexpr std::string_view OPEN_LABEL = "Open";
inline constexpr std::string_view FOLDER_LABEL = "Show in folder";

// Said when a download of `name` ends in `state` (nothing while it runs);
// `reason` tells why it failed.
[[nodiscard]] std::optional<std::string> download_ended_announcement(std::string_view name, downloads::State state,
                                                                    std::string_view reason);

// The row's words for a failure: "Failed: <reason>", or just "Failed".
[[nodiscard]] std::string failed_row_text(std::string_view reason);

// The notification of a failed download.
inline constexpr std::string_view FAILED_TITLE = "Download failed";
[[nodiscard]] std::string failed_body(std::string_view name, std::string_view reason);

// A size as the desktop writes it: "512 bytes", "1.5 kB", "12.3 MB",
// "1.0 GB" (powers of 1000).
[[nodiscard]] std::string size_text(std::uint64_t bytes);

// How long the rest takes at the rate so far, in whole seconds (rounded
// up); nothing when it cannot be told (no total, nothing received yet, no
// time passed, more received than announced).
[[nodiscard]] std::optional<std::uint64_t> seconds_left(std::uint64_t received, std::uint64_t total,
                                                        double elapsed_seconds);

// "5 s left", "3 min left", "2 h left" (rounded up to the unit).
[[nodiscard]] std::string time_left_text(std::uint64_t seconds);

// A running row's amount: "1.2 MB of 3.4 MB, 5 s left", "1.2 MB of
// 3.4 MB" when the time is not known, "1.2 MB" when the total is not.
[[nodiscard]] std::string running_amount_text(std::uint64_t received, std::uint64_t total,
                                              std::optional<std::uint64_t> left);

// The parts of a window that F6 (Shift+F6 backwards) moves the keyboard
// between, top to bottom.
enum class WindowPart : std::uint8_t { HangBar, FindBar, Page, Downloads };

// The part after `current` among those on show (`shown`, top to bottom),
// round past the ends; from a part not on show (or none), the first one
// (the last one backwards). Nothing when nothing is on show.
[[nodiscard]] std::optional<WindowPart> next_part(std::span<const WindowPart> shown,
                                                  std::optional<WindowPart> current, bool backwards);

}  // namespace shell::accessible
