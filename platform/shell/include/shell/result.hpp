#pragma once
// Errors cross every layer of the shell as values: a failure is the text that
// the page, the caller or the log sees, passed on unchanged.

#include <expected>
#include <string>

namespace shell {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace shell
