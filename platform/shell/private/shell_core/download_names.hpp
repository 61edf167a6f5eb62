#pragma once
// Names for downloaded files. A server suggests a name (Content-Disposition,
// `<a download>`, the URL's last segment); it becomes a plain file name that
// stays inside the download folder and never replaces a file already there.
// Pure functions, safe from any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace shell::downloads {

// Longest file name made, in bytes (file systems allow 255; room is left
// for " (NNN)" and the temporary suffix).
inline constexpr std::size_t MAX_NAME_BYTES = 200;

// `suggested` made into a single, harmless file name: only its last path
// component (after `/` or `\`) counts; control characters (C0, DEL, C1) and
// ill-formed UTF-8 are dropped, and so are characters that draw nothing
// (zero-width spaces and joiners, soft hyphens); characters drawn like a
// full stop that are none (one dot leader, fullwidth full stop, ...) become
// "_", so a name never shows an extension it does not have; every run of
// spaces (of any width) becomes one space; leading dots and spaces, trailing
// dots and spaces, and dots and spaces just before the extension are
// trimmed ("report.pdf   .desktop" gives "report.pdf.desktop"); the result is
// cut to MAX_NAME_BYTES on a character boundary, keeping a short extension.
// Empty, "." or ".." give `fallback`.
[[nodiscard]] std::string safe_name(std::string_view suggested, std::string_view fallback = "download");

// The first of `name`, `stem (1).ext`, `stem (2).ext`, ... for which `taken`
// answers false. The extension is the part from the last dot, with a
// compound `.tar.*` kept whole ("logs (1).tar.gz").
[[nodiscard]] std::string unique_name(const std::string& name, const std::function<bool(const std::string&)>& taken);

}  // namespace shell::downloads
