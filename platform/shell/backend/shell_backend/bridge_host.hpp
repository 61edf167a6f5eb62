#pragma once
// The platform-free heart of the script bridge. A backend tells it two
// things about each window: which document its top frame now holds (when a
// new document starts, and whenever the top frame commits a document by any
// way, a restore from the back/forward cache and a document in which no
// script runs among them) and which calls that document makes; the host
// judges every document that becomes current, holds a document's calls until
// its verdict is known, refuses calls of documents that have been replaced,
// and hands admitted calls on in the order they were made.
//
// Trust is a property of the document, never of the window: a call is judged
// by the document that made it, by that document's own URL and by its
// security origin, so a page that navigates (or is redirected) away cannot
// borrow its successor's trust, and a document with an opaque origin (one
// sandboxed by its server) is nobody's page.
//
// Every call is answered exactly once, and what a page can make the main
// thread do is bounded: arguments are decoded only for calls that may need
// them (a page of another site is refused by name alone), never above
// MAX_ARGUMENTS_BYTES, and a document whose verdict is out gets at most
// MAX_HELD_CALLS calls and MAX_HELD_BYTES of arguments held; the calls
// beyond are rejected, not dropped (bridge_limits.hpp).
//
// Main thread only, except where a method says otherwise.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell_backend/bridge_limits.hpp"

#include "shell/builder.hpp"
#include "shell/invocation.hpp"

namespace shell {

using DocumentId = std::uint64_t;

enum class DocumentTrust : std::uint8_t {
  Pending,  // a remote document whose verdict has not come back yet
  Local,    // one of the application's own pages
  Server,   // a page that the application's judge accepted
  Other,    // any other page
};

// A window's current top-frame document. Id 0: the top frame committed a
// document that has not been named yet (Pending, no URL).
struct Document {
  DocumentId id = 0;
  std::string url;  // as it was when the document started
  PageOrigin origin = PageOrigin::Remote;
  DocumentTrust trust = DocumentTrust::Pending;
  // The serialised security origin the web engine gave the document
  // ("https://rmm.example.com", "null" when opaque).
  std::string security_origin;
};

// The origin a document at `url` has when nothing sandboxes it or hands it
// another's ("null" for a URL without one).
[[nodiscard]] std::string unsandboxed_origin(std::string_view url);

// What a document's URL and security origin decide before any judgement:
// Other for an opaque (or missing) security origin, whatever the URL; Local
// for the application's own pages; Other for a remote document whose
// security origin is not its URL's origin (an inherited one, as `about:blank`
// has); otherwise Pending: the judge decides.
[[nodiscard]] DocumentTrust trust_before_judging(std::string_view url, std::string_view security_origin);

class BridgeHost {
 public:
  // Queues work on the main thread; callable from any thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // Takes an admitted call (main thread).
  using Route = std::function<void(Invocation)>;
  // Whether answering a call may need its arguments (see
  // `arguments_needed`); the call's arguments are not set yet.
  using NeedsArguments = std::function<bool(const Invocation&)>;

  // Without a judge, every remote document counts as Other at once. Without
  // `needs_arguments`, every call's arguments are decoded.
  BridgeHost(Application& app, std::string invoke_key, DocumentJudge judge, PostToMain post_to_main, Route route,
             NeedsArguments needs_arguments = {});
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  [[nodiscard]] bool key_matches(std::string_view key) const noexcept;

  // The window's top frame started `document` at `url`, with the security
  // origin `security_origin`; without one, the URL's own origin (for callers
  // that know them to be the same).
  void document_started(std::string_view label, DocumentId document, std::string url,
                        std::optional<std::string> security_origin = std::nullopt);

  // The window's top frame committed a document, by whatever way (a load, a
  // restore from the back/forward cache, a step in history). Until the web
  // process names it (`document_identified`), the window has no capability:
  // its previous document's held calls are refused, trust waiters get Other,
  // and calls wait. Returns the ticket the naming must carry; only the
  // latest one counts.
  [[nodiscard]] std::uint64_t document_committed(std::string_view label);

  // The answer to `ticket`: the document the top frame holds now. The
  // document named by `document_started` already keeps its verdict; any
  // other is judged.
  void document_identified(std::string_view label, std::uint64_t ticket, DocumentId document, std::string url,
                           std::string security_origin);

  // A call that carried the key. `url` is the calling document's URL when it
  // called. The call is answered exactly once through `responder`.
  void call_arrived(std::string_view label, DocumentId document, std::string url, std::string name,
                    std::string_view args, bool bytes, Responder responder);

  // Forgets the window; its held calls are let go unanswered, which their
  // responders turn into an answer.
  void window_closed(std::string_view label);

  // Judges every open remote document again (the configured server
  // changed). Calls made meanwhile wait for the new verdict.
  void rejudge_documents();

  // The window's current document, or nothing before its first one.
  [[nodiscard]] const Document* document(std::string_view label) const;

  // Runs `then` with the trust of the window's current document once it is
  // known: at once when it is, otherwise when its verdict arrives. A document
  // replaced or a window closed meanwhile answers Other: what a page asked
  // for is never granted to its successor.
  using TrustWaiter = std::function<void(DocumentTrust)>;
  void when_judged(std::string_view label, TrustWaiter then);

 private:
  // A call held for its document's verdict, its arguments still as sent.
  struct HeldCall {
    Invocation call;
    std::string args;
    bool bytes = false;
  };
  struct WindowState {
    Document document;
    std::uint64_t round = 0;  // which judgement a verdict answers
    std::deque<HeldCall> held;
    std::size_t held_bytes = 0;
    std::deque<TrustWaiter> waiting;
    // Calls that arrived while the current document had no name yet, with
    // the document each came from; their bytes count in `held_bytes`.
    std::deque<std::pair<DocumentId, HeldCall>> unnamed;
    std::uint64_t ticket = 0;  // the latest document_committed's
  };

  WindowState& window_for(std::string_view label);
  void make_current(const std::string& label, WindowState& window, DocumentId document, std::string url,
                    std::string security_origin);
  void judge(const std::string& label, WindowState& window);
  void settle(WindowState& window, DocumentTrust trust);
  // Refuses every held and unnamed call of the window.
  static void refuse_waiting_calls(WindowState& window);
  void take_verdict(const std::string& label, DocumentId document, std::uint64_t round, bool server);
  // Routes the call by its document's verdict, decoding its arguments only
  // where they may be needed.
  void admit(const WindowState& window, Invocation call, std::string_view args, bool bytes);

  Application& app_;
  std::string invoke_key_;
  DocumentJudge judge_;
  PostToMain post_to_main_;
  Route route_;
  NeedsArguments needs_arguments_;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::uint64_t tickets_ = 0;
};

}  // namespace shell
