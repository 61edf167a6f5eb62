#pragma once
// Links that hand a session to the application from outside (a browser's
// "Open in the desktop app", a shell):
//
//   tolvarine-rd://open?url=<URL>&label=<label>&title=<title>
//
// They mean what the open_rd_window command means, for pages of the
// configured server only. A link is data from outside: it is decoded
// strictly and every doubt refuses it. Pure functions, any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace links {

inline constexpr std::string_view LINK_SCHEME = "tolvarine-rd";
// The longest link taken, in bytes; a longer one is refused unread.
inline constexpr std::size_t MAX_LINK_BYTES = 8 * 1024;
// The default label: this prefix and a short name from the URL's path.
inline constexpr std::string_view DEFAULT_LABEL_PREFIX = "rd-";
inline constexpr std::size_t MAX_DEFAULT_NAME = 40;
// The name when the path has no segment to take one from.
inline constexpr std::string_view DEFAULT_NAME_OF_ROOT = "session";

// The notification texts of a refused link.
inline constexpr std::string_view NOT_VALID = "Link not opened: it is not a valid link";
inline constexpr std::string_view NO_SERVER = "Link not opened: connect to your server first";
// The stored server could not be read (the keyring stayed locked).
inline constexpr std::string_view SERVER_UNREADABLE = "Link not opened: your server's address could not be read";

// A link's query, decoded. An empty `label` or `title` counts as absent.
struct DeepLink {
  std::string url;
  std::optional<std::string> label;
  std::optional<std::string> title;
  friend bool operator==(const DeepLink&, const DeepLink&) = default;
};

// What a link accepted against the configured server asks for: the window
// `label` showing `url`, titled `title` (empty: by its page).
struct OpenRequest {
  std::string label;
  std::string url;
  std::string title;
  friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

// Reads `text` as a link. Refused (nothing returned) when it is longer than
// MAX_LINK_BYTES; does not start with "tolvarine-rd://open" (the scheme in
// any case) followed by an optional "/" and "?"; has a fragment; has a query
// part that is not key=value; names url, label or title twice; lacks `url`
// or has it empty; holds a "%" that is not followed by two hex digits; or
// decodes (with "+" read as a space) to bytes that are not well-formed UTF-8
// or hold control characters. Other keys are ignored.
[[nodiscard]] std::optional<DeepLink> parse_link(std::string_view text);

// The window label for a link without one: DEFAULT_LABEL_PREFIX and the last
// non-empty segment of the parsed URL's path, with every character other than
// ASCII letters, digits, "-" and "_" turned into "-", runs of "-" made one,
// "-" trimmed at both ends, cut to MAX_DEFAULT_NAME characters;
// DEFAULT_NAME_OF_ROOT when nothing is left. `path` is the URL's pathname.
[[nodiscard]] std::string default_label(std::string_view path);

// Labels that name the application's own windows and so cannot be named by a
// link: main, dashboard, recent and the pop-ups' popup:<n> (in any case).
[[nodiscard]] bool is_reserved_label(std::string_view label);

// The whole decision for the link `text` while `stored_server` is the stored
// server URL (nothing: none set up). Accepted: the window to open or focus.
// Refused: the text to tell the user, one of
//   NOT_VALID  the link does not parse, its URL is not an absolute http(s)
//              URL, or its label is reserved or breaks the label rules;
//   NO_SERVER  no server is stored, or the stored one is not a URL;
//   "Link not opened: it points to <host>, not to your server <host>"
//              the URL's origin is not the stored server's (the hosts with
//              their ports; the origins when the hosts read the same).
[[nodiscard]] std::expected<OpenRequest, std::string> decide(std::string_view text,
                                                             const std::optional<std::string>& stored_server);

}  // namespace links
