#include "shell_backend/page_key_returns.hpp"

#include <algorithm>

namespace shell {

bool PageKeyReturns::at_view(const PageKeyPress& press) {
  if (const auto found = std::ranges::find(sent_, press); found != sent_.end()) {
    // The page answers in order: the presses before this one it used, or
    // they came back already. None of them comes back any more.
    sent_.erase(sent_.begin(), found + 1);
    return true;
  }
  sent_.push_back(press);
  if (sent_.size() > PAGE_KEYS_KEPT) sent_.pop_front();
  return false;
}

bool PageKeyReturns::misses_view(const PageKeyPress& press, bool view_focused) const {
  return !view_focused && returning(press);
}

bool PageKeyReturns::returning(const PageKeyPress& press) const {
  return std::ranges::find(sent_, press) != sent_.end();
}

}  // namespace shell
