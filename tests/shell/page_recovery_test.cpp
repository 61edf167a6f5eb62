// Page recovery's rules on a clock the tests move: the no-answer time-out
// and the connecting notice, the failure pages' tries by themselves (their
// schedule, and when they never try), the hang bar, the tokens, the
// certificates kept from earlier runs, the start gate and the sandbox
// trial's race, and which navigations may end on a failure page at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_clock.hpp"
#include "shell_backend/page_recovery.hpp"
#include "shell_backend/web_sandbox.hpp"

namespace {

using namespace std::chrono_literals;
using shell::BrowserKey;
using shell::BarChoice;
using shell::Document;
using shell::DocumentTrust;
using shell::Gesture;
using shell::LoadError;
using shell::LoadStep;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Drives the page recovery controller by hand and compares what it asks of its backend, written
// down as short lines of text, with the expected lines in order. The fixture's helpers play the
// engine's part: they report load steps, failures and ended processes in a fixed order, and read
// the address to show next from what the controller last asked to load. Time moves only when a
// test advances the clock, and background work waits in two queues until a test runs it. Tests
// empty the log between steps, so each expectation covers one step. The rules that need no
// controller, such as the retry delays, are called directly from tables.
constexpr char SERVER[] = "https://rmm.example.com/dashboard";
// An origin other than SERVER's, for navigations that lead away from the server's page.
constexpr char FOREIGN[] = "https://idp.example.net/next";

// What the controller asked of the backend, one line each.
class Actions final : public shell::RecoveryActions {
 public:
  // The order of the lines matters: tests compare whole lists, so an extra request or a swapped
  // pair fails them just as a missing one does.
  std::vector<std::string> log;
  // The page each window was last told to load.
  std::map<std::string, std::string, std::less<>> loaded;

  void load(std::string_view label, const std::string& uri) override {
    // Kept apart from the log because take() empties that, while the helpers still need the full
    // address, with its token, to show the page or press a button on it.
    loaded.insert_or_assign(std::string(label), uri);
    log.push_back("load " + std::string(label) + " " + brief(uri));
  }
  void stop_loading(std::string_view label) override { log.push_back("stop " + std::string(label)); }
  void end_web_process(std::string_view label) override { log.push_back("end " + std::string(label)); }
  void show_not_responding(std::string_view label, bool shown) override {
    log.push_back(std::string(shown ? "bar " : "no bar ") + std::string(label));
  }
  // Writes nothing, and neither does focus_page, so these two requests can come at any point
  // without upsetting the exact lists the tests expect.
  void show_loading(std::string_view, bool) override {}
  // A host puts the notice up and an empty optional takes it down, so one call gives either a
  // "connecting" or a "connected" line.
  void show_connecting(std::string_view label, std::optional<std::string> host) override {
    log.push_back(host ? "connecting " + std::string(label) + " " + *host : "connected " + std::string(label));
  }
  void focus_page(std::string_view) override {}
  void allow_certificate(const std::string& host, const std::string& certificate) override {
    log.push_back("allow " + host + " " + certificate);
  }
  // Certificates are plain words such as "PEM-A" in these tests, so comparing the text is enough.
  bool same_certificate(const std::string& a, const std::string& b) override { return a == b; }

  // A failure page's address, told by its kind and countdown; others as given.
  static std::string brief(const std::string& uri) {
    if (uri.find("problem.html") == std::string::npos) return uri;
    std::string out = "page:";
    for (const char* kind : {"kind=load", "kind=certificate", "kind=crashed"}) {
      // Cuts off the five characters of "kind=", so kind=load adds "load" to "page:".
      if (uri.find(kind) != std::string::npos) out += std::string(kind).substr(5);
    }
    // Present only on a page that counts down to a try of its own. With "retry=5&" in the address
    // the text from six characters on up to the "&" is "5", which gives "page:load in 5"; without
    // a countdown it stays "page:load". Were no "&" to follow, the length would be huge and substr
    // would stop at the end of the string.
    if (const auto at = uri.find("retry="); at != std::string::npos)
      out += " in " + uri.substr(at + 6, uri.find('&', at) - at - 6);
    return out;
  }
  // Hands over the lines so far and leaves the log empty, so the next take() holds only what was
  // asked for since. Tests also call it just to discard lines they do not check.
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

// A certificate store in memory. What it gives at start, what it finds for a host and what it was
// told to remember are three separate fields: remembering a certificate does not make find()
// return it, so a test sets `kept` itself.
class Store final : public shell::CertificateExceptions {
 public:
  std::vector<std::pair<std::string, std::string>> start;
  std::map<std::string, std::string, std::less<>> kept;
  // Mutable because remember() is const in the interface, yet has to note the call.
  mutable std::vector<std::string> remembered;

  std::vector<std::pair<std::string, std::string>> at_start() const override { return start; }
  std::optional<std::string> find(std::string_view host) const override {
    // The map's transparent comparison lets a string_view be looked up without building a string
    // first.
    const auto it = kept.find(host);
    if (it == kept.end()) return std::nullopt;
    return it->second;
  }
  shell::Result<> remember(std::string_view host, std::string_view pem) const override {
    remembered.push_back(std::string(host) + " " + std::string(pem));
    return {};
  }
};

Document doc(std::string url, DocumentTrust trust) {
  Document d;
  d.id = 7;
  d.origin = trust == DocumentTrust::Local ? shell::PageOrigin::Local : shell::PageOrigin::Remote;
  d.trust = trust;
  // Has to come before the next line, which moves `url` away and leaves nothing reliable to take
  // the origin from.
  d.security_origin = shell::unsandboxed_origin(url);
  d.url = std::move(url);
  return d;
}

// Holds a controller with everything it talks to, and the helpers that act as the engine. A helper
// reports LoadStep::Failed first and only then the reason, through load_failed, tls_failed or
// load_cancelled; the step alone does not say which it was.
class Recovery : public testing::Test {
 public:
  // Both task runners only queue, so a test decides when background work happens and when its
  // answer arrives. The jitter source returns 0.0, which makes the delays exact: 5s, 10s, 30s and
  // so on. The default argument lets the test framework build the fixture without a store.
  explicit Recovery(const Store* store = nullptr)
      : recovery_(actions_, clock_, [this](auto task) { worker_.push_back(std::move(task)); },
                  [this](auto task) { main_.push_back(std::move(task)); }, store, [] { return 0.0; }) {}

  // The start-up reads and the sandbox's word are in, so windows load at once.
  void open_gate() {
    // Nothing has to be run from the queues afterwards: without a store the tests see a window's
    // load as soon as it is added.
    recovery_.start({}, {});
    recovery_.sandbox_trial_passed();
  }
  // A controller over the certificate `store`, its start-up reads and the
  // sandbox's word in.
  std::unique_ptr<shell::PageRecovery> started_with(const Store& store) {
    // This controller shares the actions, the clock and the queues with the fixture's own
    // `recovery_`, which such a test leaves alone. It keeps a pointer to `store` and its runners
    // capture the fixture, so it must outlive neither. Tests declare the store first, so that it
    // is destroyed last. The helpers below that report events speak to `recovery_`, so a test
    // using this controller has to report them itself.
    auto recovery = std::make_unique<shell::PageRecovery>(
        actions_, clock_, [this](auto task) { worker_.push_back(std::move(task)); },
        [this](auto task) { main_.push_back(std::move(task)); }, &store);
    recovery->start({}, {});
    // The start-up reads go through the queues, so they are run here, before the sandbox's word
    // opens the way for windows to load.
    settle();
    recovery->sandbox_trial_passed();
    return recovery;
  }
  // Runs the workers' tasks, then what they posted back.
  void settle() {
    // A worker's task posts its answer to the main queue, and that answer may ask for more work,
    // so the loop goes on until both are empty. Each queue is swapped out before its tasks run: a
    // task that adds to the vector being walked would invalidate the loop's iterators.
    while (!worker_.empty() || !main_.empty()) {
      for (auto tasks = std::exchange(worker_, {}); auto& task : tasks) task();
      for (auto tasks = std::exchange(main_, {}); auto& task : tasks) task();
    }
  }
  // A top-level load of `uri` that starts and, for the application's own
  // pages, commits and finishes.
  void starts(std::string_view label, const std::string& uri) {
    // The address changes before the load is reported as started. One test passes the old address
    // on purpose, for a load that a page began.
    recovery_.uri_changed(label, uri);
    recovery_.load_step(label, LoadStep::Started, uri);
  }
  void shows(std::string_view label, const std::string& uri) {
    starts(label, uri);
    recovery_.load_step(label, LoadStep::Committed, uri);
    recovery_.load_step(label, LoadStep::Finished, uri);
  }
  // The window's last load started and failed to connect; the failure
  // page it asked for then shows.
  void refused(std::string_view label, LoadError kind = LoadError::Refused) {
    // A copy, not a reference: load_failed makes the controller ask for the failure page, which
    // replaces this entry in `loaded`. The last line of the helper relies on that and reads the
    // entry again to show the new page. The window must have been told to load something before,
    // or at() throws.
    const std::string uri = actions_.loaded.at(std::string(label));
    starts(label, uri);
    recovery_.load_step(label, LoadStep::Failed, uri);
    ASSERT_TRUE(recovery_.load_failed(label, uri, kind, "engine words"));
    shows(label, actions_.loaded.at(std::string(label)));
  }
  // The window's page showed, then its web process ended; the crash page
  // shows.
  void crashed(std::string_view label) {
    // The page is shown first, so that the process ends under a page that had finished loading.
    shows(label, SERVER);
    recovery_.web_process_ended(label);
    shows(label, actions_.loaded.at(std::string(label)));
  }
  // SERVER's certificate could not be verified; the certificate page shows.
  void untrusted(std::string_view label) {
    starts(label, SERVER);
    recovery_.load_step(label, LoadStep::Failed, SERVER);
    // Takes the place of load_failed here: the engine reports a certificate problem through its
    // own call, with the certificate's text.
    recovery_.tls_failed(label, SERVER, {}, "PEM");
    shows(label, actions_.loaded.at(std::string(label)));
  }
  std::string token(std::string_view label) {
    const std::string& page = actions_.loaded.at(std::string(label));
    const auto at = page.find("token=");
    // The six characters of "token=" are skipped and the value ends at the next "&". The token
    // belongs to the page last asked for, so after a new load this gives a different page's token
    // or finds none.
    return page.substr(at + 6, page.find('&', at) - at - 6);
  }
  // The window's load of SERVER started and the engine cancelled it, with
  // nothing in its place: the view is back on `page`.
  void dropped(std::string_view label, const std::string& page) {
    starts(label, SERVER);
    // The address returns to the old page before the failure is reported, so by then the
    // controller has seen both addresses. The cancellation names SERVER, the load that was
    // dropped, while the closing Finished step belongs to the page still on show.
    recovery_.uri_changed(label, page);
    recovery_.load_step(label, LoadStep::Failed, SERVER);
    recovery_.load_cancelled(label, SERVER);
    recovery_.load_step(label, LoadStep::Finished, page);
  }
  // Sends the current page's own token and address, the pair the controller accepts. Tests that
  // need a wrong or an older pair call failure_action themselves.
  void press(std::string_view label, const char* what, Gesture gesture = Gesture::Yes) {
    recovery_.failure_action(label, "qxrd://localhost/action?do=" + std::string(what) + "&token=" + token(label),
                             actions_.loaded.at(std::string(label)), gesture);
  }

  Actions actions_;
  fakes::FakeClock clock_;
  std::vector<shell::PageRecovery::Task> worker_;
  std::vector<shell::PageRecovery::Task> main_;
  // Declared last, so it is built after the actions, the clock and the queues it uses, and
  // destroyed before them.
  shell::PageRecovery recovery_;
};

TEST(RetrySchedule, GrowsToEveryTwoMinutesWithATenthOfJitterAtMost) {
  struct Case {
    unsigned attempt;
    // From 0 to 1, the share of a tenth that is added to the delay: attempt 3 with 0.999 gives 60s
    // plus 5.994s, so 65994ms. A value of 7.0 counts as 1, which makes 10s into 11s. Attempt 40
    // shows that the delay stays at 120s past the end of the steps.
    double jitter;
    std::chrono::milliseconds delay;
  } const cases[] = {
      {0, 0.0, 5s},   {1, 0.0, 10s},  {2, 0.0, 30s},     {3, 0.0, 60s},
      {4, 0.0, 120s}, {40, 0.0, 120s}, {0, 0.5, 5250ms}, {3, 0.999, 65994ms},
      {1, 7.0, 11s},  // out of range: clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << " jitter " << c.jitter);
    EXPECT_EQ(shell::retry_delay(c.attempt, c.jitter), c.delay);
  }
}

TEST(RetrySchedule, OnlyAServerOutOfReachIsTriedAgain) {
  for (LoadError kind : {LoadError::HostNotFound, LoadError::LookupFailed, LoadError::Refused, LoadError::TimedOut,
                         LoadError::HostUnreachable, LoadError::NetworkDown, LoadError::Proxy, LoadError::Closed})
    EXPECT_TRUE(shell::retries_by_itself(kind)) << static_cast<int>(kind);
  // Other stands for the engine's own errors, where waiting for the server would change nothing.
  EXPECT_FALSE(shell::retries_by_itself(LoadError::Other));
}

TEST_F(Recovery, AFailurePageTriesAgainByItselfAtGrowingIntervalsAndSaysWhen) {
  open_gate();
  recovery_.window_added("main", SERVER);
  ASSERT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
  std::vector<std::string> pages;
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 5; ++i) {
    refused("main");
    pages.push_back(Actions::brief(actions_.loaded.at("main")));
    // Read before the clock moves, as the wait still ahead. Each pass then advances by just that
    // much and expects one load, which the next pass lets fail; that is how the steps grow from 5s
    // to 120s.
    waits.push_back(clock_.next_timer().value_or(0ms));
    // Drops the request for the failure page, so that the check after the wait sees only the try
    // itself.
    actions_.take();
    clock_.advance(*clock_.next_timer());
    EXPECT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
  }
  EXPECT_THAT(pages, ElementsAre("page:load in 5", "page:load in 10", "page:load in 30", "page:load in 60",
                                 "page:load in 120"));
  EXPECT_THAT(waits, ElementsAre(5s, 10s, 30s, 60s, 120s));
  // Once the server answers, the next failure starts from the first step.
  shows("main", SERVER);
  // Showing the server's page has ended the run of failures, so this load's failure counts as the
  // first again: 5, not another 120.
  recovery_.load(std::string_view("main"), SERVER);
  refused("main");
  EXPECT_EQ(Actions::brief(actions_.loaded.at("main")), "page:load in 5");
}

TEST_F(Recovery, NothingIsTriedAgainForACertificateACrashAnEngineErrorOrAfterStop) {
  open_gate();
  struct Case {
    const char* why;
    std::function<void(Recovery&)> fail;
    bool network_tries = false;  // the network's return still tries a failed load
  } const cases[] = {
      {"engine error", [](Recovery& t) { t.refused("w", LoadError::Other); }, true},
      {"crash", [](Recovery& t) { t.crashed("w"); }},
      {"certificate", [](Recovery& t) { t.untrusted("w"); }},
      {"stopped while connecting",
       [](Recovery& t) {
         t.starts("w", SERVER);
         // The notice has to be up before its Stop can be pressed, and it appears only after this
         // delay.
         t.clock_.advance(shell::CONNECTING_DELAY);
         t.recovery_.connecting_stopped("w");
         t.shows("w", t.actions_.loaded.at("w"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    recovery_.window_added("w", SERVER);
    c.fail(*this);
    // The text " in " comes from a countdown in the address, so its absence means the page
    // promises no try.
    EXPECT_EQ(Actions::brief(actions_.loaded.at("w")).find(" in "), std::string::npos);
    actions_.take();
    // Longer than the longest delay of 120s, so a try that had been scheduled would have come by
    // now.
    clock_.advance(10min);
    EXPECT_THAT(actions_.take(), IsEmpty());
    // The network's return is a second way to a try. Only the engine error responds to it; a
    // crash, a certificate or a stopped load stays as it is.
    recovery_.network_changed(true);
    clock_.advance(10min);
    if (c.network_tries) {
      EXPECT_THAT(actions_.take(), ElementsAre(std::string("load w ") + SERVER));
    } else {
      EXPECT_THAT(actions_.take(), IsEmpty());
    }
    // Forgets the window, so the next case can use the same label without inheriting its failures
    // or timers.
    recovery_.window_removed("w");
  }
}

TEST_F(Recovery, AHiddenWindowWaitsUntilShownAndTheNetworkCallsATryAtOnce) {
  open_gate();
  recovery_.window_added("main", SERVER);
  recovery_.window_added("rd-1", "https://rmm.example.com/rd/1");
  refused("main");
  refused("rd-1");
  actions_.take();
  recovery_.visibility_changed("rd-1", false);
  // Both pages were due after 5s, but only the visible window tries. The hidden one's turn is
  // kept, not lost: it loads as soon as the window is shown, with no further wait.
  clock_.advance(5s);
  EXPECT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
  clock_.advance(10min);
  EXPECT_THAT(actions_.take(), IsEmpty());
  recovery_.visibility_changed("rd-1", true);
  EXPECT_THAT(actions_.take(), ElementsAre("load rd-1 https://rmm.example.com/rd/1"));

  // Back on failure pages, both well into their schedule: the network's
  // return tries once it has settled, and the schedule starts again.
  refused("main");
  refused("rd-1");
  actions_.take();
  recovery_.network_changed(false);
  recovery_.network_changed(true);
  // Said twice on purpose: a repeated report must not lead to a second load for each window.
  recovery_.network_changed(true);
  // One millisecond short of the settling time nothing may happen yet, so a network that comes and
  // goes does not set off tries at once.
  clock_.advance(shell::NETWORK_SETTLE - 1ms);
  EXPECT_THAT(actions_.take(), IsEmpty());
  clock_.advance(1ms);
  EXPECT_THAT(actions_.take(),
              ElementsAre(std::string("load main ") + SERVER, "load rd-1 https://rmm.example.com/rd/1"));
  // This is the third failure in a row, which would have said 30. The network's return started the
  // schedule again, so it says 5.
  refused("main");
  EXPECT_EQ(Actions::brief(actions_.loaded.at("main")), "page:load in 5");
}

TEST_F(Recovery, TryAgainActsAtOnceWithTheTokenFromThePageOnly) {
  open_gate();
  recovery_.window_added("main", SERVER);
  refused("main");
  const std::string page = actions_.loaded.at("main");
  actions_.take();
  // Two presses that must be ignored: the first has a wrong token, the second the right token but
  // comes from the server's page and not from the failure page.
  recovery_.failure_action("main", "qxrd://localhost/action?do=retry&token=0", page, Gesture::Yes);
  recovery_.failure_action("main", "qxrd://localhost/action?do=retry&token=" + token("main"), SERVER,
                           Gesture::Yes);
  EXPECT_THAT(actions_.take(), IsEmpty());
  // Trying again needs no gesture from the user, unlike trusting a certificate, since it only
  // repeats the load.
  press("main", "retry", Gesture::No);
  EXPECT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
  // Spent: the scheduled try does not follow.
  clock_.advance(10min);
  EXPECT_THAT(actions_.take(), IsEmpty());
}

// The engine now and then cancels the load a failure page gave way to
// before anything comes of it, with nothing in its place: the load is asked
// for again, a few times at most; then the page still on show takes the
// next press (and a page for a server out of reach tries by itself).
TEST_F(Recovery, ALoadTheFailurePageGaveWayToThatTheEngineDropsGoesOutAgain) {
  open_gate();
  struct Case {
    const char* why;
    std::function<void(Recovery&)> fail;  // puts "w" on its failure page
    const char* what;                     // the button pressed; none: the page's own try
    bool tries_by_itself;
  } const cases[] = {
      {"certificate, Try again", [](Recovery& t) { t.untrusted("w"); }, "retry", false},
      {"out of reach, Try again", [](Recovery& t) { t.refused("w"); }, "retry", true},
      {"out of reach, its own try", [](Recovery& t) { t.refused("w"); }, nullptr, true},
      {"crash, Reload", [](Recovery& t) { t.crashed("w"); }, "reload", false},
  };
  const std::string load_w = std::string("load w ") + SERVER;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    recovery_.window_added("w", SERVER);
    c.fail(*this);
    const std::string page = actions_.loaded.at("w");
    // Built once and used again after the dropped loads: the page on show is still the same, so
    // its token has to work for a second press.
    const std::string act = std::string("qxrd://localhost/action?do=") + (c.what ? c.what : "retry") +
                            "&token=" + token("w");
    actions_.take();
    if (c.what) {
      recovery_.failure_action("w", act, page, Gesture::Yes);
    } else {
      // With no button to press, the clock is moved to the page's own try.
      clock_.advance(*clock_.next_timer());
    }
    ASSERT_THAT(actions_.take(), ElementsAre(load_w));
    // Each of these drops is answered with the same load again. One more drop after the loop gets
    // nothing, which keeps a load that is cancelled every time from going round for ever.
    for (unsigned i = 0; i < shell::DROPPED_LOAD_TRIES; ++i) {
      dropped("w", page);
      EXPECT_THAT(actions_.take(), ElementsAre(load_w)) << "drop " << i;
    }
    dropped("w", page);
    EXPECT_THAT(actions_.take(), IsEmpty());
    // After giving up, only a page for a server out of reach still has a timer running; the
    // certificate and crash pages wait for a press.
    EXPECT_EQ(clock_.next_timer().has_value(), c.tries_by_itself);
    recovery_.failure_action("w", act, page, Gesture::Yes);
    EXPECT_THAT(actions_.take(), ElementsAre(load_w));
    recovery_.window_removed("w");
  }
}

TEST_F(Recovery, ACancelledLoadGoesOutAgainOnlyWhenNothingElseWasAskedFor) {
  open_gate();
  const Document on_page = doc("qxrd://localhost/problem.html", DocumentTrust::Local);
  struct Case {
    const char* why;
    // Something newer than the load that was tried again, or an end to it. Repeating the load
    // after that would override what was asked for in the meantime.
    std::function<void(Recovery&)> then;  // after Try again's load started, before it is cancelled
  } const cases[] = {
      {"the application loads another page", [](Recovery& t) { t.recovery_.load("w", FOREIGN); }},
      {"the page goes elsewhere",
       [&on_page](Recovery& t) { t.recovery_.navigation_asked("w", &on_page, FOREIGN, {}, false); }},
      {"Stop on the connecting notice",
       [](Recovery& t) {
         t.clock_.advance(shell::CONNECTING_DELAY);
         t.recovery_.connecting_stopped("w");
       }},
      {"the load failed again",
       [](Recovery& t) {
         t.recovery_.load_step("w", LoadStep::Failed, SERVER);
         ASSERT_TRUE(t.recovery_.load_failed("w", SERVER, LoadError::Refused, "engine words"));
       }},
      {"the server's page showed", [](Recovery& t) { t.recovery_.load_step("w", LoadStep::Committed, SERVER); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    recovery_.window_added("w", SERVER);
    refused("w");
    press("w", "retry");
    starts("w", SERVER);
    c.then(*this);
    // Discards what the case itself set off, such as the load of the other page, so that only an
    // answer to the cancellation would show up below.
    actions_.take();
    recovery_.load_step("w", LoadStep::Failed, SERVER);
    recovery_.load_cancelled("w", SERVER);
    EXPECT_THAT(actions_.take(), IsEmpty());
    recovery_.window_removed("w");
  }
  // Nor a load that no failure page gave way to.
  recovery_.window_added("w", SERVER);
  // This window's first load is cancelled with no failure page before it. There is no page waiting
  // behind it to be left, so the load is not repeated.
  actions_.take();
  starts("w", SERVER);
  recovery_.load_step("w", LoadStep::Failed, SERVER);
  recovery_.load_cancelled("w", SERVER);
  EXPECT_THAT(actions_.take(), IsEmpty());
}

TEST_F(Recovery, TrustWaitsForTheUndisturbedMomentAndIsKept) {
  Store store;
  const auto with_store = started_with(store);
  with_store->window_added("main", SERVER);
  with_store->load_step("main", LoadStep::Started, SERVER);
  with_store->tls_failed("main", SERVER, {}, "PEM-A");
  // The store is asked on the worker queue. Its `kept` is empty, so the answer leads to the
  // certificate page.
  settle();  // not kept: the page shows
  const std::string page = actions_.loaded.at("main");
  ASSERT_EQ(Actions::brief(page), "page:certificate");
  // Shown by hand, because the fixture's shows() reports to the other controller. The wait before
  // trust counts from the page being on screen.
  for (auto step : {LoadStep::Started, LoadStep::Committed, LoadStep::Finished})
    with_store->load_step("main", step, page);
  actions_.take();
  const auto at = page.find("token=");
  const std::string trust = "qxrd://localhost/action?do=trust&token=" + page.substr(at + 6, page.find('&', at) - at - 6);
  clock_.advance(shell::TRUST_DELAY - 1ms);
  with_store->failure_action("main", trust, page, Gesture::Yes);  // too soon
  clock_.advance(1ms);
  // A key that types text starts the wait afresh, so a press meant for typing cannot land on the
  // button. The full delay since the page showed has passed by now, yet the next attempt is still
  // too early.
  with_store->key_pressed("main", BrowserKey::Other, false);
  clock_.advance(shell::TRUST_DELAY - 1ms);
  with_store->failure_action("main", trust, page, Gesture::Yes);  // too soon after typing
  clock_.advance(1ms);
  // The delay is over here, so the missing gesture is the only reason left to refuse.
  with_store->failure_action("main", trust, page, Gesture::No);  // not the user's
  EXPECT_THAT(actions_.take(), IsEmpty());
  // Brought forward for a link from outside, without the focus: the focus
  // that follows is the window manager's, not the user's; a click is.
  with_store->presented_from_outside("main", false);
  with_store->focus_gained("main");
  clock_.advance(shell::TRUST_DELAY);
  with_store->failure_action("main", trust, page, Gesture::Yes);
  EXPECT_THAT(actions_.take(), IsEmpty());
  // The click lifts the block at once: the clock does not move again before the press that
  // succeeds.
  with_store->page_clicked("main");
  // Reaching the button from the keyboard is no typing.
  for (auto key : {BrowserKey::Tab, BrowserKey::Space, BrowserKey::Enter})
    with_store->key_pressed("main", key, false);
  // The second argument marks a modifier, which types nothing by itself and so does not restart
  // the wait.
  with_store->key_pressed("main", BrowserKey::Other, true);
  with_store->failure_action("main", trust, page, Gesture::Yes);
  settle();
  // The exception has to be in place before the load goes out, or the load would meet the same
  // certificate problem again. Saving it happens on the worker queue, hence the settle() before.
  EXPECT_THAT(actions_.take(), ElementsAre("allow rmm.example.com PEM-A", std::string("load main ") + SERVER));
  EXPECT_THAT(store.remembered, ElementsAre("rmm.example.com PEM-A"));
}

TEST(KeyTypesText, AllButModifiersAndTheKeysThatMoveBetweenButtonsAndPressThem) {
  struct Case {
    BrowserKey key;
    bool modifier;
    bool types;
  };
  const Case cases[] = {
      {BrowserKey::Other, false, true},  {BrowserKey::R, false, true},     {BrowserKey::Left, false, true},
      {BrowserKey::Tab, false, false},   {BrowserKey::Enter, false, false}, {BrowserKey::Space, false, false},
      {BrowserKey::Other, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::key_types_text(c.key, c.modifier), c.types)
        << static_cast<int>(c.key) << (c.modifier ? " modifier" : "");
}

TEST_F(Recovery, AKeptCertificateIsAppliedOnceNeverInALoop) {
  Store store;
  store.kept["rmm.example.com"] = "PEM-A";
  const auto with_store = started_with(store);
  with_store->window_added("main", SERVER);
  actions_.take();
  // The rows build on each other, since one controller and one window go through them in order.
  // The second row presents the same certificate as the first, and the different outcome comes
  // from the controller knowing it has already applied it.
  struct Case {
    const char* why;
    const char* presented;
    std::vector<std::string> then;
  } const cases[] = {
      {"the kept one: applied and loaded", "PEM-A", {"allow rmm.example.com PEM-A", std::string("load main ") + SERVER}},
      {"the same again: it does not help, so the page shows", "PEM-A", {"load main page:certificate"}},
      {"another: the page shows", "PEM-B", {"load main page:certificate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    with_store->load_step("main", LoadStep::Started, SERVER);
    with_store->tls_failed("main", SERVER, {}, c.presented);
    settle();
    EXPECT_EQ(actions_.take(), c.then);
  }
  // "Try again" on that page meets the same certificate: shown again at
  // once, without asking the store (which may be slow) a second time.
  with_store->load_step("main", LoadStep::Started, SERVER);
  with_store->tls_failed("main", SERVER, {}, "PEM-B");
  // An empty worker queue proves that the store was not asked, because a lookup would have been
  // queued there.
  EXPECT_THAT(worker_, IsEmpty());
  EXPECT_THAT(actions_.take(), ElementsAre("load main page:certificate"));
  // An answer that comes back after the window failed again is dropped.
  with_store->load_step("main", LoadStep::Started, "https://other.example.com/");
  with_store->tls_failed("main", "https://other.example.com/", {}, "PEM-C");
  // Runs only the worker's half, unlike settle(), so the store's answer is left waiting in the
  // main queue while the process ends. The settle() below then delivers it to a window that has
  // moved on to the crash page.
  for (auto tasks = std::exchange(worker_, {}); auto& task : tasks) task();
  with_store->web_process_ended("main");
  actions_.take();
  settle();
  EXPECT_THAT(actions_.take(), IsEmpty());
}

TEST_F(Recovery, ASilentServerGetsTheConnectingNoticeThenTheFailurePage) {
  open_gate();
  recovery_.window_added("main", SERVER);
  actions_.take();
  struct Case {
    const char* why;
    std::optional<LoadStep> answer;  // the step that comes, if any
    std::chrono::milliseconds at;
    std::vector<std::string> then;
  } const cases[] = {
      {"no answer", std::nullopt, 0ms,
       {"connecting main rmm.example.com", "connected main", "stop main", "load main page:load in 5"}},
      {"headers before the notice", LoadStep::Responded, 2s, {}},
      {"headers after the notice", LoadStep::Responded, 10s, {"connecting main rmm.example.com", "connected main"}},
      {"a failure of its own", LoadStep::Failed, 29s, {"connecting main rmm.example.com", "connected main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh load for each row, as the row before may have left the window on a failure page.
    recovery_.load(std::string_view("main"), SERVER);
    actions_.take();
    starts("main", SERVER);
    if (c.answer) {
      clock_.advance(c.at);
      recovery_.load_step("main", *c.answer, SERVER);
    }
    // A full time-out after the answer: had the answer not ended the wait, "stop main" and a
    // failure page would be in the list. The row without an answer gets just that.
    clock_.advance(shell::NO_ANSWER_TIMEOUT);
    EXPECT_EQ(actions_.take(), c.then);
    clock_.advance(10min);  // whatever was scheduled, gone
    actions_.take();
  }
  // A redirect is an answer, but the new request waits afresh.
  recovery_.load(std::string_view("main"), SERVER);
  starts("main", SERVER);
  clock_.advance(20s);
  recovery_.load_step("main", LoadStep::Redirected, "https://rmm.example.com/login");
  actions_.take();
  // The 20s before the redirect do not count. The new request gets its own notice and the whole
  // time-out, so nothing is stopped until the very last millisecond.
  clock_.advance(shell::NO_ANSWER_TIMEOUT - 1ms);
  EXPECT_THAT(actions_.take(), ElementsAre("connecting main rmm.example.com"));
  clock_.advance(1ms);
  // The schedule went on from the first case's try.
  EXPECT_THAT(actions_.take(), ElementsAre("connected main", "stop main", "load main page:load in 10"));
}

TEST_F(Recovery, StopOnTheNoticeShowsTheFailurePageWithTryAgain) {
  open_gate();
  recovery_.window_added("main", SERVER);
  starts("main", SERVER);
  clock_.advance(shell::CONNECTING_DELAY);
  actions_.take();
  // The failure page comes without a countdown, since the user has just chosen to stop. That lasts
  // until "Try again" is pressed; the next failure then counts down from 5 as usual.
  recovery_.connecting_stopped("main");
  EXPECT_THAT(actions_.take(), ElementsAre("connected main", "stop main", "load main page:load"));
  EXPECT_THAT(actions_.loaded.at("main"), HasSubstr("Stopped"));
  shows("main", actions_.loaded.at("main"));
  press("main", "retry");
  EXPECT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
  // Pressed "Try again": a failure from here on tries by itself again.
  refused("main");
  EXPECT_EQ(Actions::brief(actions_.loaded.at("main")), "page:load in 5");
}

TEST_F(Recovery, TheHangBarShowsAfterItsDelayAndWaitAsksAgainLater) {
  open_gate();
  recovery_.window_added("main", SERVER);
  actions_.take();
  // Back in time: no bar.
  recovery_.responsiveness_changed("main", false);
  // The page answers a millisecond before the bar is due, which has to cancel the bar altogether;
  // the minute that follows would reveal one that was merely late.
  clock_.advance(shell::NOT_RESPONDING_DELAY - 1ms);
  recovery_.responsiveness_changed("main", true);
  clock_.advance(1min);
  EXPECT_THAT(actions_.take(), IsEmpty());

  recovery_.responsiveness_changed("main", false);
  clock_.advance(shell::NOT_RESPONDING_DELAY);
  EXPECT_THAT(actions_.take(), ElementsAre("bar main"));
  // Wait sets a new delay of its own. Neither choice makes the controller ask for the bar to be
  // hidden: a "no bar" line would break the lists expected here.
  recovery_.bar_choice("main", BarChoice::Wait);
  clock_.advance(shell::NOT_RESPONDING_AGAIN - 1ms);
  EXPECT_THAT(actions_.take(), IsEmpty());
  clock_.advance(1ms);
  EXPECT_THAT(actions_.take(), ElementsAre("bar main"));
  // Stop only ends the process. The crash page is asked for once the engine reports that the
  // process is gone, so both steps are needed.
  recovery_.bar_choice("main", BarChoice::Stop);
  EXPECT_THAT(actions_.take(), ElementsAre("end main"));
  recovery_.web_process_ended("main");
  EXPECT_THAT(actions_.take(), ElementsAre("load main page:crashed"));
  shows("main", actions_.loaded.at("main"));
  press("main", "reload");
  EXPECT_THAT(actions_.take(), ElementsAre(std::string("load main ") + SERVER));
}

TEST_F(Recovery, TheFirstLoadsWaitForTheReadsOrTheirTimeLimitAndTheSandbox) {
  Store store;
  store.start = {{"rmm.example.com", "PEM-A"}};
  struct Case {
    const char* why;
    bool reads_answer;
    bool trial_answers;
    // Zero when the reads and the trial both answer. Otherwise it is the limit for the one that
    // stays silent, after which the windows load without it.
    std::chrono::milliseconds waited;  // until the windows load
    std::vector<std::string> loads;
  } const cases[] = {
      {"everything answers", true, true, 0ms, {"load main https://chosen.example.com/", "load rd-1 https://own/"}},
      {"the reads never answer", false, true, shell::START_WAIT, {"load main https://own/", "load rd-1 https://own/"}},
      {"the trial never answers", true, false, std::chrono::duration_cast<std::chrono::milliseconds>(shell::SANDBOX_TRIAL_WAIT),
       {"load main https://chosen.example.com/", "load rd-1 https://own/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Actions actions;
    fakes::FakeClock clock;
    std::vector<shell::PageRecovery::Task> worker;
    std::vector<shell::PageRecovery::Task> main;
    shell::PageRecovery gate(actions, clock, [&](auto task) { worker.push_back(std::move(task)); },
                             [&](auto task) { main.push_back(std::move(task)); }, &store);
    // Tells the controller that a trial is under way, so that the loads are held back for its
    // result.
    gate.sandbox_trial_started();
    // Picks the address for each window named in the list. "main" gets another one than it was
    // added with; an empty answer leaves "rd-1" on its own. In the row where the reads never
    // answer, "main" falls back to its own address as well.
    gate.start([](std::string_view label) -> std::optional<std::string> {
      if (label == "main") return "https://chosen.example.com/";
      return std::nullopt;
    }, {"main", "rd-1"});
    gate.window_added("main", "https://own/");
    gate.window_added("rd-1", "https://own/");
    if (c.reads_answer) {
      for (auto& task : std::exchange(worker, {})) task();
      for (auto& task : std::exchange(main, {})) task();
    }
    if (c.trial_answers) gate.sandbox_trial_passed();
    std::vector<std::string> loads;
    for (const auto& line : actions.log)
      if (line.starts_with("load ")) loads.push_back(line);
    if (c.waited > 0ms) {
      EXPECT_THAT(loads, IsEmpty());
      clock.advance(c.waited);
      // The log is never emptied in this test, so this goes through it from the start. Nothing is
      // counted twice, because `loads` was still empty before the clock moved.
      for (const auto& line : actions.log)
        if (line.starts_with("load ")) loads.push_back(line);
    }
    EXPECT_EQ(loads, c.loads);
    // Certificates from earlier runs come first in the log: a load sent before them would fail on
    // a certificate that is already accepted.
    if (c.reads_answer) EXPECT_EQ(actions.log.front(), "allow rmm.example.com PEM-A");
    // The trial's late word and late reads load nothing (a late exception
    // still applies); a window made now loads at once.
    gate.sandbox_trial_passed();
    // In the row without answers the reads are still in the queue and run only now. Their chosen
    // address comes too late to replace the page "main" has loaded.
    for (auto& task : std::exchange(worker, {})) task();
    for (auto& task : std::exchange(main, {})) task();
    clock.advance(1min);
    gate.window_added("rd-2", "https://later/");
    std::vector<std::string> later;
    for (const auto& line : actions.log)
      if (line.starts_with("load ")) later.push_back(line);
    // The loads from before plus the new window's, and nothing else: a second load for "main" or
    // "rd-1" would show up here.
    loads.push_back("load rd-2 https://later/");
    EXPECT_EQ(later, loads);
  }
}

TEST(FailOver, AFailurePageStandsInForTheServersPageOnlyAtItsOwnOrTheAppsWord) {
  const Document server = doc(SERVER, DocumentTrust::Server);
  const Document local = doc("qxrd://localhost/index.html", DocumentTrust::Local);
  const Document other = doc(FOREIGN, DocumentTrust::Other);
  const shell::ReplacementEvidence none{};
  // Signs that another site could have started the navigation: a frame of its own in the page, or
  // a pop-up that can steer its opener.
  const shell::ReplacementEvidence framed{.foreign_frame = true};
  const shell::ReplacementEvidence popup{.foreign_popup = true};
  struct Case {
    const char* why;
    const Document* current;
    const char* target;
    shell::ReplacementEvidence evidence;
    bool app;
    bool may;
  } const cases[] = {
      {"no page yet", nullptr, FOREIGN, popup, false, true},
      {"over the application's page", &local, FOREIGN, framed, false, true},
      {"over another site's page", &other, SERVER, framed, false, true},
      {"the server's own address", &server, "https://rmm.example.com/other", framed, false, true},
      {"nothing of another site could have asked", &server, FOREIGN, none, false, true},
      {"asked for by the application", &server, FOREIGN, framed, true, true},
      {"a step in history", &server, FOREIGN, {.history_step = true, .foreign_popup = true}, false, true},
      {"the application's own page", &server, "qxrd://localhost/index.html", popup, false, true},
      {"a frame of another site", &server, FOREIGN, framed, false, false},
      {"a pop-up's opener.location", &server, FOREIGN, popup, false, false},
      {"a look-alike origin", &server, "https://rmm.example.com.evil.net/", framed, false, false},
  };
  for (const auto& c : cases) {
    // A refusal needs everything at once: the server's page on show, a target outside its origin
    // that is not the application's own page, such a sign, and neither the application nor a step
    // in history behind it. The look-alike row begins with the server's address but has a longer
    // host, so comparing beginnings would wrongly let it pass.
    EXPECT_EQ(shell::may_fail_over(c.current, c.target, c.evidence, c.app), c.may) << c.why;
  }
}

TEST_F(Recovery, AnotherSitesNavigationThatFailsLeavesTheServersPage) {
  open_gate();
  const Document server = doc(SERVER, DocumentTrust::Server);
  const shell::ReplacementEvidence framed{.foreign_frame = true};
  recovery_.window_added("main", SERVER);
  shows("main", SERVER);
  actions_.take();
  // With a frame of another site in the page: refused, certificate, silent.
  recovery_.navigation_asked("main", &server, FOREIGN, framed, false);
  starts("main", FOREIGN);
  // True although no failure page follows: the failure counts as dealt with, and the server's page
  // stays.
  EXPECT_TRUE(recovery_.load_failed("main", FOREIGN, LoadError::Refused, ""));
  recovery_.navigation_asked("main", &server, FOREIGN, framed, false);
  starts("main", FOREIGN);
  recovery_.tls_failed("main", FOREIGN, {}, "PEM");
  recovery_.navigation_asked("main", &server, FOREIGN, framed, false);
  starts("main", FOREIGN);
  clock_.advance(shell::NO_ANSWER_TIMEOUT);
  // One line for three failures. The silent load is stopped at the time-out, with neither a
  // connecting notice nor a failure page over the server's page.
  EXPECT_THAT(actions_.take(), ElementsAre("stop main"));
  // A load a page started still shows the old address when it starts.
  recovery_.navigation_asked("main", &server, FOREIGN, framed, false);
  // The load is reported under SERVER, but the failure names FOREIGN. The controller has to go by
  // the navigation that was asked for, or it would take this for the server's own page failing.
  starts("main", SERVER);
  EXPECT_TRUE(recovery_.load_failed("main", FOREIGN, LoadError::Refused, ""));
  EXPECT_THAT(actions_.take(), IsEmpty());
  // Once nothing of another site could have asked, the same address gets the failure page.
  recovery_.navigation_asked("main", &server, FOREIGN, {}, false);
  starts("main", FOREIGN);
  EXPECT_TRUE(recovery_.load_failed("main", FOREIGN, LoadError::Refused, ""));
  EXPECT_THAT(actions_.take(), ElementsAre("load main page:load in 5"));
}

}  // namespace
