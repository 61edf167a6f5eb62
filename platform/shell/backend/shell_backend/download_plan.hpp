#pragma once
// Where a download goes and how it ends: the folder, the hidden name it is
// written under until complete, which responses are downloads, whether what
// arrived is the whole file, and the words the strip and the notification
// use. The names themselves come from download_names.hpp.
//
// Pure functions, safe from any thread.

#include <cstdint>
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

}  // namespace shell::downloads
