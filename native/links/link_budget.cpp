#include "links/link_budget.hpp"

namespace links {

LinkBudget::Verdict LinkBudget::admit(LinkClock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!opened_.empty() && now - opened_.front() >= LINK_WINDOWS_SPAN) opened_.pop_front();
  if (opened_.size() < LINK_WINDOWS_MAX) {
    opened_.push_back(now);
    told_ = false;
    return Verdict::Open;
  }
  if (told_ && now - told_at_ < LINK_WINDOWS_SPAN) return Verdict::RefuseQuietly;
  told_ = true;
  told_at_ = now;
  return Verdict::Refuse;
}

}  // namespace links
