#pragma once
// A way forward from every state in which a window cannot show its page: a
// load that gets no answer or fails, a server certificate that cannot be
// verified, a web process that crashed or stopped answering.
//
// The window then shows the application's own page (/problem.html) with the
// details in its address; its buttons navigate to /action with a one-time
// token issued for that window's failure, which the backend hands here and
// never loads. A failure page for a server that could not be reached tries
// again by itself while the window is on screen, at growing intervals and
// when the network comes back; never for a certificate (the user decides),
// a crashed page (it could crash again and again) or after the user stopped
// the load.
//
// The backend feeds this controller what its web views report (the events
// below, by window label) and does what it is asked through
// `RecoveryActions`; the rules, their timers and the start-up gate are all
// here. Main thread only, except the certificate store's calls, which run
// on workers (`spawn`) and come back through `post`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"
#include "shell_backend/bridge_host.hpp"
#include "shell_backend/browser_keys.hpp"
#include "shell_backend/clock.hpp"
#include "shell_backend/failure_page.hpp"
#include "shell_backend/failure_wording.hpp"
#include "shell_backend/page_requests.hpp"
#include "shell_backend/start_gate.hpp"

namespace shell {

// How long a top-level load may wait for an answer before the window says
// what it waits for (the connecting notice, with Stop).
inline constexpr std::chrono::milliseconds CONNECTING_DELAY{3000};
// How many times in a row a load the failure page gave way to is asked for
// again when the engine cancels it before anything came of it.
inline constexpr unsigned DROPPED_LOAD_TRIES = 3;
// The notice's words, and the Stop button's name for screen readers.
[[nodiscard]] std::string connecting_text(std::string_view host);
inline constexpr std::string_view CONNECTING_DETAIL = "The server has not answered yet.";
inline constexpr std::string_view CONNECTING_STOP = "Stop";
[[nodiscard]] std::string connecting_stop_name(std::string_view host);
// The failure page's reason once the user stopped a load that had no answer.
[[nodiscard]] std::string stopped_text(std::string_view host);

// Whether a failure page for a load that failed with `kind` tries again by
// itself: the server could not be reached, or answered nothing. An error in
// the engine's own words (a bad address, say) does not.
[[nodiscard]] bool retries_by_itself(LoadError kind);
// How long the failure page waits before its `attempt`-th try (0 for the
// first since the window last showed a page): about 5 s, 10 s, 30 s, then a
// minute, then two, each up to a tenth longer by `jitter` (0 to 1).
[[nodiscard]] std::chrono::milliseconds retry_delay(unsigned attempt, double jitter);

// Whether a failing top-level navigation may put the application's failure
// page (or the certificate page) in place of the window's `current`
// document: always over a page that is not the server's, for one of the
// application's own pages, for a load the application asked for, and
// otherwise as the same navigation's answer could replace the server's page
// (may_replace_top_document): a page of another site (a frame, a pop-up's
// opener.location) that could have asked leaves the server's page as it was.
[[nodiscard]] bool may_fail_over(const Document* current, std::string_view target, ReplacementEvidence evidence,
                                 bool app_asked);
// The log's line for a failing navigation that was left without a failure
// page.
[[nodiscard]] std::string kept_page_text(std::string_view label, std::string_view target);

// The not-responding bar's buttons.
enum class BarChoice : std::uint8_t { Wait, Stop };

// What the controller asks of the backend. Every method is for the window
// `label` (ignored when the backend has none), on the main thread.
class RecoveryActions {
 public:
  virtual ~RecoveryActions() = default;
  virtual void load(std::string_view label, const std::string& uri) = 0;
  virtual void stop_loading(std::string_view label) = 0;
  // Ends the window's web process; `web_process_ended` follows.
  virtual void end_web_process(std::string_view label) = 0;
  virtual void show_not_responding(std::string_view label, bool shown) = 0;
  // The slim bar along the top while the top-level load runs.
  virtual void show_loading(std::string_view label, bool shown) = 0;
  // The notice over the page while its load has no answer: connecting to
  // `host`, with Stop (`connecting_stopped`); nothing hides it.
  virtual void show_connecting(std::string_view label, std::optional<std::string> host) = 0;
  // Gives the page the keyboard (a failure page was put on show).
  virtual void focus_page(std::string_view label) = 0;
  // Lets the engine accept `certificate` (as the backend encodes it in
  // `tls_failed`) for `host`, until the application ends.
  virtual void allow_certificate(const std::string& host, const std::string& certificate) = 0;
  // Whether two certificates so encoded are the same one.
  [[nodiscard]] virtual bool same_certificate(const std::string& a, const std::string& b) = 0;
};

// What the controller keeps per window. Read-only outside it (tests).
struct RecoveryRecord {
  std::string label;
  bool visible = true;
  bool responsive = true;
  // The hang timer, and whether the not-responding bar is on show.
  Timer hang_timer;
  bool bar_shown = false;
  // The top-level load waiting for its first answer, its time-out and the
  // notice that says so.
  AnswerWatch answer;
  Timer answer_timer;
  Timer connecting_timer;
  bool connecting_shown = false;
  // The last address the window showed or tried that is not a failure page.
  std::string last_address;
  // Whether the current top-level load may end on a failure page, and the
  // address of the application's own last load (a load it asked for).
  bool may_fail_over = true;
  std::string app_asked;
  // Top-level navigations asked for and not yet started, newest last, with
  // whether each may end on a failure page.
  std::vector<std::pair<std::string, bool>> asked;

  // The failure the window shows, and the token its page acts with.
  FailureTokens tokens;
  std::string failing_uri;
  std::string failure_token;
  std::string failure_note;
  bool failure_committed = false;
  // The load the failure page on show gave way to (its button's, or its
  // own try), until a document commits or the load fails; what the page
  // showed; and how many times that load was asked for again after the
  // engine dropped it.
  std::string left_for;
  Failure left_from = Failure::None;
  unsigned asked_again = 0;
  // The certificate on show, its host, and the store's lookup state.
  std::string host;
  std::string certificate;
  unsigned generation = 0;
  std::optional<std::string> applied_from_store;
  std::optional<std::string> pending;
  CertificateFacts pending_facts;

  // Trying again by itself: how many tries since a page last committed, the
  // timer of the next, a try that fell due while the window was hidden, and
  // the user's Stop (no more tries until the user acts).
  unsigned attempts = 0;
  Timer retry_timer;
  bool retry_due = false;
  bool stopped = false;
};

// Whether a key press is typing meant for some page: neither a modifier nor
// a key that moves between a page's buttons or presses one (Tab, Enter,
// Space), which is how the user reaches the certificate page's "Trust".
[[nodiscard]] bool key_types_text(BrowserKey key, bool modifier) noexcept;

class PageRecovery {
 public:
  using Task = std::function<void()>;
  using Runner = std::function<void(Task)>;
  // A number from 0 up to (not including) 1, for the retries' jitter.
  using Jitter = std::function<double()>;

  // `store` may be null (nothing is kept across runs); `spawn` runs a task on
  // a worker, `post` queues one on the main thread (from any thread).
  PageRecovery(RecoveryActions& actions, Clock& clock, Runner spawn, Runner post,
               const CertificateExceptions* store, Jitter jitter = {});
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;
  ~PageRecovery();

  // ---- start-up ----
  // Reads the start-up certificate exceptions on a worker and applies them,
  // and asks `chooser` (if any) on workers where each window of `labels`
  // goes first; windows' first loads wait for all of that, at most
  // START_WAIT, then load the address chosen for them or their own.
  void start(StartAddress chooser, std::vector<std::string> labels);
  // The first loads start a web process, so they also wait for the trial of
  // the engine's sandbox: for its word (`sandbox_trial_passed`) or, once it
  // has started, SANDBOX_TRIAL_WAIT, whichever comes first.
  void sandbox_trial_started();
  void sandbox_trial_passed();

  // ---- windows ----
  // A window is made; it loads `uri` (after the start-up gate; an empty
  // `uri` loads nothing: its engine loads it by itself).
  void window_added(std::string_view label, std::string uri);
  void window_removed(std::string_view label);
  // The application asks the window to load `uri`.
  void load(std::string_view label, const std::string& uri);
  // Shown on screen (mapped and not minimised) or not.
  void visibility_changed(std::string_view label, bool visible);

  // ---- what the window's web view reports ----
  // A top-level navigation is asked for (`redirect`: a server's redirect of
  // one already under way), with the window's `current` document and what
  // is known of who could have asked. The load that starts next is taken to be that one
  // (its address when the load starts may still be the old page's).
  void navigation_asked(std::string_view label, const Document* current, std::string_view target,
                        const ReplacementEvidence& evidence, bool redirect);
  // The address the view shows changed.
  void uri_changed(std::string_view label, std::string_view uri);
  void load_step(std::string_view label, LoadStep step, std::string_view uri);
  // The top-level load of `uri` failed. True when the controller took it
  // (the engine then shows nothing of its own).
  [[nodiscard]] bool load_failed(std::string_view label, std::string_view uri, LoadError kind,
                                 std::string_view engine_message);
  // The top-level load of `uri` was cancelled: another load replaced it, or
  // the engine dropped it. A load the failure page gave way to that nothing
  // replaced is asked for again, up to DROPPED_LOAD_TRIES times; then the
  // failure page (still on show) takes the next press.
  void load_cancelled(std::string_view label, std::string_view uri);
  // The top-level load of `uri` met a certificate the engine cannot verify;
  // `certificate` is the backend's encoding of it.
  void tls_failed(std::string_view label, std::string_view uri, CertificateFacts facts, std::string certificate);
  void web_process_ended(std::string_view label);
  void responsiveness_changed(std::string_view label, bool responsive);
  void network_changed(bool available);
  // A key was pressed in the window (`modifier`: Shift, Control and the
  // like); one that types text (see key_types_text) restarts the
  // certificate page's undisturbed moment.
  void key_pressed(std::string_view label, BrowserKey key, bool modifier);
  // The window gained the focus (the user's switch to it, unless it answers
  // a presentation from outside); the user clicked into its page; it was
  // brought forward for a request from outside, with the focus or not.
  void focus_gained(std::string_view label);
  void page_clicked(std::string_view label);
  void presented_from_outside(std::string_view label, bool focused);
  // The window navigated to the /action address `target` while showing
  // `current_uri`, from a click or key press or not. Never loaded.
  void failure_action(std::string_view label, std::string_view target, std::string_view current_uri,
                      Gesture gesture);
  void bar_choice(std::string_view label, BarChoice choice);
  // The connecting notice's Stop.
  void connecting_stopped(std::string_view label);

  [[nodiscard]] const RecoveryRecord* record(std::string_view label) const;

 private:
  using Record = std::shared_ptr<RecoveryRecord>;
  Record find(std::string_view label) const;
  void do_load(RecoveryRecord& record, const std::string& uri);
  void load_released();
  void read_done();
  void show(RecoveryRecord& record, Failure what, FailurePage page, const std::string& token);
  void show_load_failure(RecoveryRecord& record, const std::string& uri, const std::string& reason, bool retry);
  void show_certificate(RecoveryRecord& record, const std::string& uri, const CertificateFacts& facts,
                        std::string certificate);
  void show_crash(RecoveryRecord& record);
  void retry(RecoveryRecord& record);
  void leave_failure(RecoveryRecord& record, Failure from);
  [[nodiscard]] std::chrono::seconds schedule_retry(RecoveryRecord& record);
  void retry_or_wait(RecoveryRecord& record);
  void trust(RecoveryRecord& record);
  void answer_timeout(RecoveryRecord& record);
  void connecting_timeout(RecoveryRecord& record);
  void stop_waiting(RecoveryRecord& record);
  void arm_hang_timer(RecoveryRecord& record, std::chrono::milliseconds delay);
  void network_settled();

  RecoveryActions& actions_;
  Clock& clock_;
  Runner spawn_;
  Runner post_;
  const CertificateExceptions* store_;
  Jitter jitter_;
  std::map<std::string, Record, std::less<>> records_;
  StartGate<std::string> gate_;
  Timer start_timer_;
  Timer sandbox_timer_;
  bool sandbox_done_ = false;
  Timer network_timer_;
  // Gone with the controller: late answers from workers check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell
