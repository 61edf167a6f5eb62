#pragma once
// Which pages may call the application's own commands.
//
// Every window may end up on a page that is not the RMM server's (a link
// followed in a session window, a redirect of the server), and such a page
// must not rewrite the stored server URL or open native windows at will. So
// the commands are taken only from the application's own pages and from pages
// of the configured server's origin. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace commands {

// The origins ("https://host[:port]") of the configured server: that of the
// stored server URL, or of the default server when nothing is stored; plus
// its https counterpart when the stored one is http on the default port. A
// stored text that does not parse, or whose origin is opaque, trusts nothing.
[[nodiscard]] std::vector<std::string> trusted_server_origins(
    const std::optional<std::string>& stored_server_url);

// Local pages are always trusted. A remote page is trusted when its URL (the
// window's committed URL when the call arrived) parses and its origin is one
// of `trusted_server_origins`; an opaque origin (javascript:, data:,
// about:blank, file:) never is.
[[nodiscard]] bool is_trusted_caller(shell::PageOrigin origin, std::string_view page_url,
                                     const std::optional<std::string>& stored_server_url);

}  // namespace commands
