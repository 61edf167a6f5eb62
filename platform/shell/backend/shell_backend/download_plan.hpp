#pragma once
// Where a download goes and how it ends: the folder, the hidden name it is
// written under until complete, which responses are downloads, whether what
// arrived is the whole file, how the finished file takes its name, and the
// words the strip, the notification and the log use. The names themselves
// come from download_names.hpp.
//
// Pure functions, safe from any thread; `finish` alone works in the file
// system.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::downloads {

// The folder downloads go to: the desktop's download folder when one is
// configured, else "Downloads" in the home folder.
[[nodiscard]] std::string folder(std::string_view configured, std::string_view home);

// The path a download of `name` is written under until complete: hidden,
// beside the final file, unique by `random` ("<folder>/.<name>.<8 hex>.part").
[[nodiscard]] std::string part_path(std::string_view folder, std::string_view name, std::uint32_t random);

// Whether a response with this Content-Disposition value is an attachment,
// which the engine makes a download ("attachment", any case, alone or before
// parameters).
[[nodiscard]] bool is_attachment(std::string_view disposition);

// The top frame's last response that became a download: the addresses of
// its request and response (they differ after a redirect).
struct TopResponse {
  std::string request;
  std::string response;
};
// Whether a download of `uri` is that response.
[[nodiscard]] bool is_top_response(const TopResponse& top, std::string_view uri);

// What a download that the engine reports finished has brought: a
// connection that ends early can look like the end of the file, so the
// bytes received must be the bytes announced when the server sent them as
// they are (`content_coding` absent or "identity"). The reason it failed,
// or nothing when it is complete (or cannot be told: nothing announced).
[[nodiscard]] std::optional<std::string> short_of_announced(std::uint64_t announced, std::uint64_t received,
                                                            std::optional<std::string_view> content_coding);

// What the engine reports of a download it says is finished.
struct Arrival {
  std::uint64_t announced = 0;  // the response's length; 0 when none was given
  std::uint64_t received = 0;
  std::optional<std::string_view> content_coding;
};

// A download's file name in the folder, and its path.
struct Placed {
  std::string name;
  std::string path;
};

// Where a download the server suggests to call `suggested` goes in
// `folder`: its `safe_name`, made unique (`unique_name`) against what is
// on disk (a dangling symbolic link included) and what `reserved` says other
// downloads in flight hold (their paths).
[[nodiscard]] Placed place(std::string_view folder, std::string_view suggested,
                           const std::function<bool(const std::string&)>& reserved);

// How many names a finished download tries before it gives up.
inline constexpr int FINISH_ATTEMPTS = 20;

// Ends a download written to `part_path` that was to be called `name` in
// `folder`. A download short of what was announced (`short_of_announced`)
// fails. Otherwise the file moves to its name without replacing anything:
// when the name was taken meanwhile (another program, another download),
// the next free one (`unique_name`; `reserved` names the paths other
// downloads in flight hold) is tried, FINISH_ATTEMPTS names in all. A
// download that fails leaves no file behind; the error is the log line
// that says why.
[[nodiscard]] std::expected<Placed, std::string> finish(const Arrival& arrival, const std::string& part_path,
                                                          std::string_view folder, const std::string& name,
                                                          const std::function<bool(const std::string&)>& reserved);

enum class State : std::uint8_t { Running, Done, Failed, Cancelled };

// The strip's word for a download in `state`.
[[nodiscard]] std::string_view state_text(State state);

// The desktop notification for a finished download: its title, and its
// actions (id, label) to open the file or its folder.
inline constexpr std::string_view FINISHED_TITLE = "Download complete";
inline constexpr std::string_view OPEN_ACTION = "open";
inline constexpr std::string_view OPEN_LABEL = "Open";
inline constexpr std::string_view FOLDER_ACTION = "folder";
inline constexpr std::string_view FOLDER_LABEL = "Open folder";

// The strip's row: the state before the first progress, its button and the
// tooltip of the button that takes a finished row away.
inline constexpr std::string_view CANCEL_LABEL = "Cancel";
inline constexpr std::string_view DISMISS_TOOLTIP = "Dismiss";

// The log's lines (without the program's prefix). An empty address or
// reason is told as unknown.
[[nodiscard]] std::string refused_text(std::string_view uri);
[[nodiscard]] std::string no_folder_text(std::string_view folder);
[[nodiscard]] std::string failed_text(std::string_view name, std::string_view reason);
[[nodiscard]] std::string cannot_open_text(std::string_view uri, std::string_view reason);

}  // namespace shell::downloads
