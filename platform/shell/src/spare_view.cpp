/*
 * Decides when a spare view is worth making: after a first page has settled, while no page is
 * loading, no spare is starting or ready, and losses stay below the limit. The owner reports
 * events and asks `should_make`; no view is created here.
 */
#include "shell_backend/spare_view.hpp"

namespace shell {

void SparePlan::page_loading(std::string_view label) {
  if (!loading_.contains(label)) loading_.emplace(label);
}

void SparePlan::page_settled(std::string_view label) {
  if (auto it = loading_.find(label); it != loading_.end()) loading_.erase(it);
  page_loaded_ = true;
}

void SparePlan::window_gone(std::string_view label) {
  if (auto it = loading_.find(label); it != loading_.end()) loading_.erase(it);
}

void SparePlan::spare_started() { spare_ = Spare::Starting; }

void SparePlan::spare_ready() {
  // A late report is ignored once the spare was lost, taken or stopped.
  if (spare_ == Spare::Starting) spare_ = Spare::Ready;
}

void SparePlan::spare_taken() {
  spare_ = Spare::None;
  // Only a spare put to use clears the count, so repeated losses end the attempts.
  losses_ = 0;
}

void SparePlan::spare_lost() {
  spare_ = Spare::None;
  ++losses_;
}

void SparePlan::stop() {
  stopped_ = true;
  spare_ = Spare::None;
}

bool SparePlan::should_make() const {
  return !stopped_ && spare_ == Spare::None && page_loaded_ && loading_.empty() && losses_ < LOSSES_MAX;
}

}  // namespace shell
