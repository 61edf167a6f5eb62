#include "shell_backend/page_recovery.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "shell_backend/bridge_protocol.hpp"
#include "shell_backend/page_requests.hpp"
#include "shell_backend/problem_log.hpp"
#include "shell_backend/web_sandbox.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

// How many navigations asked for and not yet started a window remembers.
constexpr std::size_t ASKED_MAX = 8;

bool same_address(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto first = url::parse(a);
  auto second = url::parse(b);
  return first && second && first->href() == second->href();
}

std::string host_or_server(std::string_view uri) {
  std::string host = exception_host(uri);
  return host.empty() ? std::string("the server") : host;
}

double default_jitter() {
  static std::minstd_rand engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

std::string connecting_text(std::string_view host) {
  return "Connecting to " + std::string(host.empty() ? std::string_view("the server") : host) + "\u2026";
}

std::string connecting_stop_name(std::string_view host) {
  return "Stop connecting to " + std::string(host.empty() ? std::string_view("the server") : host);
}

std::string stopped_text(std::string_view host) {
  return "Stopped: " + std::string(host.empty() ? std::string_view("the server") : host) +
         " had not answered when you stopped the connection.";
}

bool retries_by_itself(LoadError kind) { return kind != LoadError::Other; }

std::chrono::milliseconds retry_delay(unsigned attempt, double jitter) {
  static constexpr std::array<std::chrono::milliseconds, 5> STEPS = {
      std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60),
      std::chrono::seconds(120)};
  const std::chrono::milliseconds base = STEPS[std::min<std::size_t>(attempt, STEPS.size() - 1)];
  const double spread = std::clamp(jitter, 0.0, 1.0) * 0.1;
  return base + std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(base.count()) * spread));
}

bool may_fail_over(const Document* current, std::string_view target, ReplacementEvidence evidence,
                   bool app_asked) {
  evidence.app_asked = evidence.app_asked || app_asked;
  return may_replace_top_document(current, target, evidence);
}

std::string kept_page_text(std::string_view label, std::string_view target) {
  std::string shown(target.substr(0, 200));
  if (target.size() > 200) shown += "...";
  return "kept the server's page in " + std::string(label) + ": " + (shown.empty() ? "an address" : shown) +
         ", asked for by another site, could not be opened";
}

PageRecovery::PageRecovery(RecoveryActions& actions, Clock& clock, Runner spawn, Runner post,
                           const CertificateExceptions* store, Jitter jitter)
    : actions_(actions),
      clock_(clock),
      spawn_(std::move(spawn)),
      post_(std::move(post)),
      store_(store),
      jitter_(jitter ? std::move(jitter) : Jitter(default_jitter)) {}

PageRecovery::~PageRecovery() = default;

PageRecovery::Record PageRecovery::find(std::string_view label) const {
  const auto it = records_.find(label);
  return it == records_.end() ? nullptr : it->second;
}

const RecoveryRecord* PageRecovery::record(std::string_view label) const { return find(label).get(); }

// ---- start-up ---------------------------------------------------------------------

void PageRecovery::start(StartAddress chooser, std::vector<std::string> labels) {
  if (!chooser) labels.clear();
  gate_.expect((store_ ? 1 : 0) + static_cast<int>(labels.size()));
  if (gate_.reads_are_over()) {
    load_released();
    return;
  }
  std::weak_ptr<int> alive = alive_;
  // Each read posts its answer; the last one lets the windows load.
  if (const CertificateExceptions* store = store_) {
    spawn_([this, store, alive] {
      auto exceptions = store->at_start();
      post_([this, alive, exceptions = std::move(exceptions)] {
        if (alive.expired()) return;
        for (const auto& [host, pem] : exceptions) actions_.allow_certificate(host, pem);
        gate_.exceptions_read();
        load_released();
      });
    });
  }
  auto shared_chooser = std::make_shared<StartAddress>(std::move(chooser));
  for (std::string& label : labels) {
    spawn_([this, shared_chooser, alive, label = std::move(label)] {
      auto address = (*shared_chooser)(label);
      post_([this, alive, label, address = std::move(address)] {
        if (alive.expired()) return;
        gate_.address_read(label, std::move(address));
        load_released();
      });
    });
  }
  // A keyring that does not answer must not keep the windows blank.
  start_timer_ = clock_.start_timer(START_WAIT, [this] {
    gate_.reads_over();
    load_released();
  });
}

void PageRecovery::sandbox_trial_started() {
  if (sandbox_done_) return;
  // A trial that has not answered in time (a loaded machine, a hung helper)
  // holds no window back: the pages load, and the engine tries its sandbox
  // itself. A problem the trial finds later is still explained.
  sandbox_timer_ = clock_.start_timer(std::chrono::duration_cast<std::chrono::milliseconds>(SANDBOX_TRIAL_WAIT),
                                      [this] { sandbox_trial_passed(); });
}

void PageRecovery::sandbox_trial_passed() {
  sandbox_timer_.reset();
  if (std::exchange(sandbox_done_, true)) return;
  gate_.sandbox_checked();
  load_released();
}

void PageRecovery::load_released() {
  for (auto& released : gate_.take_released()) {
    const Record record = find(released.window);
    if (!record) continue;
    if (released.chosen) record->last_address = released.address;
    do_load(*record, released.address);
  }
}

// ---- windows ----------------------------------------------------------------------

void PageRecovery::window_added(std::string_view label, std::string uri) {
  auto record = std::make_shared<RecoveryRecord>();
  record->label = std::string(label);
  record->last_address = uri;
  records_.insert_or_assign(record->label, record);
  if (auto now = gate_.first_load(record->label, record->label, std::move(uri))) do_load(*record, *now);
}

void PageRecovery::window_removed(std::string_view label) {
  if (const auto it = records_.find(label); it != records_.end()) records_.erase(it);
}

void PageRecovery::load(std::string_view label, const std::string& uri) {
  if (const Record record = find(label)) {
    record->stopped = false;
    do_load(*record, uri);
  }
}

void PageRecovery::do_load(RecoveryRecord& record, const std::string& uri) {
  record.app_asked = uri;
  actions_.load(record.label, uri);
}

void PageRecovery::visibility_changed(std::string_view label, bool visible) {
  const Record record = find(label);
  if (!record) return;
  record->visible = visible;
  if (visible && std::exchange(record->retry_due, false)) retry(*record);
}

// ---- loads ------------------------------------------------------------------------

void PageRecovery::navigation_asked(std::string_view label, const Document* current, std::string_view target,
                                    const ReplacementEvidence& evidence, bool redirect) {
  const Record record = find(label);
  if (!record || redirect) return;
  const bool app = !record->app_asked.empty() && same_address(record->app_asked, target);
  record->asked.emplace_back(std::string(target), may_fail_over(current, target, evidence, app));
  if (record->asked.size() > ASKED_MAX) record->asked.erase(record->asked.begin());
}

void PageRecovery::uri_changed(std::string_view label, std::string_view uri) {
  const Record record = find(label);
  if (!record || uri.empty() || is_own_page(uri, PROBLEM_PATH)) return;
  record->last_address = std::string(uri);
  // The window has left the failure: its token is void, and it tries no more.
  record->tokens.clear();
  record->retry_timer.reset();
  record->retry_due = false;
}

void PageRecovery::load_step(std::string_view label, LoadStep step, std::string_view uri) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  const bool own = origin_of(uri) == PageOrigin::Local;

  if (step == LoadStep::Started) {
    // Who asked for this load decides whether it may end on a failure page:
    // the navigation asked for at this address, else the last one asked for
    // (a load a page started still shows the old address here). A load that
    // no navigation asked for (a step in history) may.
    bool allowed = r.asked.empty() || r.asked.back().second;
    for (auto it = r.asked.rbegin(); it != r.asked.rend(); ++it) {
      if (same_address(it->first, uri)) {
        allowed = it->second;
        break;
      }
    }
    if (!r.app_asked.empty() && same_address(r.app_asked, uri)) allowed = true;
    r.asked.clear();
    r.app_asked.clear();
    r.may_fail_over = allowed;
    r.failure_committed = false;
    actions_.show_loading(r.label, true);
  }

  switch (r.answer.step(step, uri, own)) {
    case AnswerWatch::Timer::Keep: break;
    case AnswerWatch::Timer::Disarm: stop_waiting(r); break;
    case AnswerWatch::Timer::Arm:
      stop_waiting(r);
      r.answer_timer = clock_.start_timer(std::chrono::duration_cast<std::chrono::milliseconds>(NO_ANSWER_TIMEOUT),
                                          [this, &r] { answer_timeout(r); });
      // A foreign page's load says nothing over the server's page.
      if (r.may_fail_over)
        r.connecting_timer = clock_.start_timer(CONNECTING_DELAY, [this, &r] { connecting_timeout(r); });
      break;
  }

  switch (step) {
    case LoadStep::Started:
    case LoadStep::Redirected:
    case LoadStep::Responded: break;
    case LoadStep::Committed:
      r.left_for.clear();
      r.failure_committed = shows_failure_token(uri, r.failure_token);
      // A page of its own again: the next failure starts the tries afresh.
      if (!r.failure_committed && !is_own_page(uri, PROBLEM_PATH)) {
        r.attempts = 0;
        r.stopped = false;
      }
      break;
    case LoadStep::Finished:
      actions_.show_loading(r.label, false);
      // The failure page is on show from here: "Trust" counts its moment.
      if (std::exchange(r.failure_committed, false) && shows_failure_token(uri, r.failure_token)) {
        r.tokens.shown(clock_.now());
        log_problem(failure_shown_text(r.label, r.failing_uri, r.failure_note));
      }
      break;
    case LoadStep::Failed: actions_.show_loading(r.label, false); break;
  }
}

void PageRecovery::stop_waiting(RecoveryRecord& r) {
  r.answer_timer.reset();
  r.connecting_timer.reset();
  if (std::exchange(r.connecting_shown, false)) actions_.show_connecting(r.label, std::nullopt);
}

void PageRecovery::connecting_timeout(RecoveryRecord& r) {
  r.connecting_timer.reset();
  r.connecting_shown = true;
  actions_.show_connecting(r.label, host_or_server(r.last_address));
}

void PageRecovery::answer_timeout(RecoveryRecord& r) {
  auto given_up = r.answer.expired();
  stop_waiting(r);
  if (!given_up) return;
  // Given up here, not dropped by the engine: never asked for again.
  r.left_for.clear();
  actions_.stop_loading(r.label);
  if (!r.may_fail_over) {
    log_problem(kept_page_text(r.label, *given_up));
    return;
  }
  show_load_failure(r, *given_up, not_answering_text(exception_host(*given_up)), true);
}

void PageRecovery::connecting_stopped(std::string_view label) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  auto given_up = r.answer.expired();
  stop_waiting(r);
  if (!given_up) return;
  r.left_for.clear();
  actions_.stop_loading(r.label);
  r.stopped = true;
  if (r.may_fail_over) show_load_failure(r, *given_up, stopped_text(exception_host(*given_up)), false);
}

bool PageRecovery::load_failed(std::string_view label, std::string_view uri, LoadError kind,
                               std::string_view engine_message) {
  const Record record = find(label);
  // The application's own pages do not fail over to themselves.
  if (!record || uri.empty() || origin_of(uri) == PageOrigin::Local) return false;
  record->left_for.clear();
  if (!record->may_fail_over) {
    log_problem(kept_page_text(record->label, uri));
    return true;
  }
  show_load_failure(*record, std::string(uri), load_error_text(kind, engine_message), retries_by_itself(kind));
  return true;
}

void PageRecovery::load_cancelled(std::string_view label, std::string_view uri) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  // Only the load the failure page gave way to, while nothing else has been
  // asked for (the load that replaced it goes on) and no new failure page
  // has been put on show.
  if (r.left_for.empty() || !same_address(r.left_for, uri) || r.tokens.showing() != Failure::None) return;
  const auto other = [&r](std::string_view asked) { return !same_address(asked, r.left_for); };
  if ((!r.app_asked.empty() && other(r.app_asked)) ||
      std::ranges::any_of(r.asked, [&other](const auto& asked) { return other(asked.first); }))
    return;
  // The engine dropped it before anything came of it (it does, now and
  // then, on a loaded machine). It was asked for (the user's press, or the
  // page's own try), so it goes out again.
  if (r.asked_again < DROPPED_LOAD_TRIES) {
    ++r.asked_again;
    do_load(r, r.left_for);
    return;
  }
  // Dropped every time: the failure page is still on show, and its token
  // acts again for the next press (and the next try by itself).
  r.left_for.clear();
  r.tokens.issue(r.left_from, r.failure_token);
  r.tokens.shown(clock_.now());
  if (r.left_from == Failure::Load && !r.stopped) static_cast<void>(schedule_retry(r));
}

// ---- failure pages ----------------------------------------------------------------

void PageRecovery::show(RecoveryRecord& r, Failure what, FailurePage page, const std::string& token) {
  r.tokens.issue(what, token);
  r.left_for.clear();
  r.failure_note = std::move(page.note);
  r.failure_token = token;
  do_load(r, page.address);
  actions_.focus_page(r.label);
}

void PageRecovery::show_load_failure(RecoveryRecord& r, const std::string& uri, const std::string& reason,
                                     bool retry_later) {
  ++r.generation;
  r.failing_uri = uri;
  r.retry_timer.reset();
  r.retry_due = false;
  std::optional<std::chrono::seconds> retry_in;
  if (retry_later && !r.stopped) retry_in = schedule_retry(r);
  const std::string token = new_failure_token();
  show(r, Failure::Load, load_failure_page(r.label, r.failing_uri, reason, token, retry_in), token);
}

void PageRecovery::show_certificate(RecoveryRecord& r, const std::string& uri, const CertificateFacts& facts,
                                    std::string certificate) {
  r.failing_uri = uri;
  r.host = exception_host(uri);
  r.certificate = std::move(certificate);
  r.retry_timer.reset();
  r.retry_due = false;
  const std::string token = new_failure_token();
  show(r, Failure::Certificate, certificate_failure_page(r.label, r.failing_uri, facts, token), token);
}

void PageRecovery::show_crash(RecoveryRecord& r) {
  ++r.generation;
  r.failing_uri = r.last_address;
  r.retry_timer.reset();
  r.retry_due = false;
  const std::string token = new_failure_token();
  show(r, Failure::Crash, crash_page(r.label, r.failing_uri, token), token);
}

std::chrono::seconds PageRecovery::schedule_retry(RecoveryRecord& r) {
  const std::chrono::milliseconds delay = retry_delay(r.attempts++, jitter_());
  r.retry_timer = clock_.start_timer(delay, [this, &r] {
    r.retry_timer.reset();
    retry_or_wait(r);
  });
  // What the page counts down from.
  return std::chrono::duration_cast<std::chrono::seconds>(delay + std::chrono::milliseconds(500));
}

void PageRecovery::leave_failure(RecoveryRecord& r, Failure from) {
  r.left_for = r.failing_uri;
  r.left_from = from;
  r.asked_again = 0;
  r.retry_timer.reset();
  r.retry_due = false;
  do_load(r, r.failing_uri);
}

void PageRecovery::retry_or_wait(RecoveryRecord& r) {
  if (r.tokens.showing() != Failure::Load || r.stopped) return;
  if (!r.visible) {
    r.retry_due = true;
    return;
  }
  retry(r);
}

void PageRecovery::retry(RecoveryRecord& r) {
  if (r.tokens.showing() != Failure::Load || r.stopped) return;
  r.tokens.clear();
  leave_failure(r, Failure::Load);
}

void PageRecovery::failure_action(std::string_view label, std::string_view target, std::string_view current_uri,
                                  Gesture gesture) {
  const Record record = find(label);
  if (!record) return;
  auto asked = failure_request(target);
  if (!asked) return;
  RecoveryRecord& r = *record;
  const bool on_page = is_own_page(current_uri, PROBLEM_PATH);
  const Failure shown = r.tokens.showing();
  switch (r.tokens.redeem(asked->what, asked->token, on_page, gesture, clock_.now())) {
    case FailureAction::None: return;
    case FailureAction::Retry:
    case FailureAction::Reload: break;
    case FailureAction::Trust: trust(r); break;
  }
  // The user acted: the page may try by itself again should this fail.
  r.stopped = false;
  leave_failure(r, shown);
}

bool key_types_text(BrowserKey key, bool modifier) noexcept {
  if (modifier) return false;
  switch (key) {
    case BrowserKey::Tab:
    case BrowserKey::Enter:
    case BrowserKey::Space: return false;
    default: return true;
  }
}

void PageRecovery::key_pressed(std::string_view label, BrowserKey key, bool modifier) {
  if (!key_types_text(key, modifier)) return;
  if (const Record record = find(label)) record->tokens.disturbed(clock_.now());
}

void PageRecovery::focus_gained(std::string_view label) {
  if (const Record record = find(label)) record->tokens.focus_gained(clock_.now());
}

void PageRecovery::page_clicked(std::string_view label) {
  if (const Record record = find(label)) record->tokens.clicked();
}

void PageRecovery::presented_from_outside(std::string_view label, bool focused) {
  if (const Record record = find(label)) record->tokens.presented_from_outside(focused);
}

// ---- certificates -----------------------------------------------------------------

void PageRecovery::trust(RecoveryRecord& r) {
  if (r.certificate.empty() || r.host.empty()) return;
  actions_.allow_certificate(r.host, r.certificate);
  const CertificateExceptions* store = store_;
  if (!store) return;
  spawn_([store, host = r.host, pem = r.certificate] {
    if (auto kept = store->remember(host, pem); !kept) log_problem(exception_not_kept_text(host, kept.error()));
  });
}

void PageRecovery::tls_failed(std::string_view label, std::string_view uri, CertificateFacts facts,
                              std::string certificate) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  r.left_for.clear();
  const std::string failed(uri);
  const unsigned generation = ++r.generation;
  if (!r.may_fail_over) {
    log_problem(kept_page_text(r.label, failed));
    return;
  }
  const std::string host = exception_host(failed);
  const bool tried = r.applied_from_store && actions_.same_certificate(*r.applied_from_store, certificate);
  // "Try again" on the certificate page, and the same certificate again:
  // the store was asked when the page first showed it.
  const bool on_show = !r.certificate.empty() && r.host == host && r.failing_uri == failed &&
                       actions_.same_certificate(r.certificate, certificate);
  if (!store_ || host.empty() || tried || on_show) {
    show_certificate(r, failed, facts, std::move(certificate));
    return;
  }
  // A certificate the user trusted in an earlier run, for a host other than
  // the one applied at start-up: look it up before asking again. The
  // certificate stays on the main thread; the worker sees the host only.
  r.pending = std::move(certificate);
  r.pending_facts = std::move(facts);
  std::weak_ptr<RecoveryRecord> weak = record;
  std::weak_ptr<int> alive = alive_;
  spawn_([this, store = store_, weak, alive, generation, host, failed] {
    std::optional<std::string> kept = store->find(host);
    post_([this, weak, alive, generation, host, failed, kept = std::move(kept)] {
      auto state = weak.lock();
      if (alive.expired() || !state || state->generation != generation || !state->pending) return;
      std::string presented = *std::exchange(state->pending, std::nullopt);
      if (kept && actions_.same_certificate(*kept, presented)) {
        state->applied_from_store = presented;
        actions_.allow_certificate(host, presented);
        do_load(*state, failed);
        return;
      }
      show_certificate(*state, failed, state->pending_facts, std::move(presented));
    });
  });
}

// ---- the web process --------------------------------------------------------------

void PageRecovery::web_process_ended(std::string_view label) {
  const Record record = find(label);
  if (!record) return;
  record->hang_timer.reset();
  stop_waiting(*record);
  if (std::exchange(record->bar_shown, false)) actions_.show_not_responding(record->label, false);
  record->responsive = true;
  show_crash(*record);
}

void PageRecovery::arm_hang_timer(RecoveryRecord& r, std::chrono::milliseconds delay) {
  r.hang_timer = clock_.start_timer(delay, [this, &r] {
    r.hang_timer.reset();
    if (r.responsive || r.bar_shown) return;
    r.bar_shown = true;
    actions_.show_not_responding(r.label, true);
  });
}

void PageRecovery::responsiveness_changed(std::string_view label, bool responsive) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  r.responsive = responsive;
  if (responsive) {
    r.hang_timer.reset();
    if (std::exchange(r.bar_shown, false)) actions_.show_not_responding(r.label, false);
    return;
  }
  if (!r.hang_timer.held() && !r.bar_shown) arm_hang_timer(r, NOT_RESPONDING_DELAY);
}

void PageRecovery::bar_choice(std::string_view label, BarChoice choice) {
  const Record record = find(label);
  if (!record) return;
  RecoveryRecord& r = *record;
  // The bar hides itself when a button is pressed.
  r.bar_shown = false;
  if (choice == BarChoice::Wait) {
    arm_hang_timer(r, NOT_RESPONDING_AGAIN);
    return;
  }
  r.hang_timer.reset();
  // The crash page follows from web_process_ended.
  actions_.end_web_process(r.label);
  actions_.focus_page(r.label);
}

// ---- the network ------------------------------------------------------------------

void PageRecovery::network_changed(bool available) {
  // Network changes come in bursts: the windows try once it has settled.
  if (!available || network_timer_.held()) return;
  network_timer_ = clock_.start_timer(NETWORK_SETTLE, [this] {
    network_timer_.reset();
    network_settled();
  });
}

void PageRecovery::network_settled() {
  for (auto& [label, record] : records_) {
    if (record->tokens.showing() != Failure::Load || record->stopped) continue;
    // A new network: the tries start afresh.
    record->attempts = 0;
    record->retry_timer.reset();
    retry_or_wait(*record);
  }
}

}  // namespace shell
