/*
 * Decides when to prepare one spare view ahead of need. SparePlan keeps the facts: which pages are
 * loading, how far the spare has come and how often one was lost. SpareKeeper passes events to the
 * plan and then calls changed(), which starts a quiet timer or drops it; make_ runs when the timer
 * fires and the plan still agrees.
 */
#include "shell_backend/spare_view.hpp"

#include <chrono>
#include <utility>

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
  // A late report, after the spare was lost or the plan stopped, changes nothing.
  if (spare_ == Spare::Starting) spare_ = Spare::Ready;
}

void SparePlan::spare_taken() {
  spare_ = Spare::None;
  // Losses count in a row: a spare that gets used clears them, while LOSSES_MAX without one in
  // between ends the attempts.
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
  // At least one page must have settled first, so a spare does not compete with the first page
  // load.
  return !stopped_ && spare_ == Spare::None && page_loaded_ && loading_.empty() && losses_ < LOSSES_MAX;
}

SpareKeeper::SpareKeeper(Clock& clock, std::function<void()> make) : clock_(clock), make_(std::move(make)) {}

void SpareKeeper::page_loading(std::string_view label) {
  plan_.page_loading(label);
  changed();
}

void SpareKeeper::page_settled(std::string_view label) {
  plan_.page_settled(label);
  changed();
}

void SpareKeeper::window_gone(std::string_view label) {
  plan_.window_gone(label);
  changed();
}

bool SpareKeeper::window_opening(std::string_view label) {
  // Its page is about to load: no spare is made meanwhile.
  plan_.page_loading(label);
  // A spare still starting is not waited for; the window then opens without it.
  const bool take = plan_.ready();
  if (take) plan_.spare_taken();
  changed();
  return take;
}

void SpareKeeper::spare_ready() {
  plan_.spare_ready();
  changed();
}

void SpareKeeper::spare_lost() {
  plan_.spare_lost();
  changed();
}

void SpareKeeper::stop() {
  plan_.stop();
  quiet_.reset();
}

void SpareKeeper::changed() {
  if (!plan_.should_make()) {
    quiet_.reset();
    return;
  }
  // Each change that still allows a spare replaces the timer, so the quiet time starts over.
  quiet_ = clock_.start_timer(std::chrono::milliseconds(SparePlan::QUIET_MS), [this] {
    // Moved out of the member first, so that a changed() reached from make_ does not destroy the
    // timer whose callback is running.
    Timer done = std::move(quiet_);
    if (!plan_.should_make()) return;
    // Counted as on its way before it starts: its process may fail at once.
    plan_.spare_started();
    make_();
  });
}

}  // namespace shell
