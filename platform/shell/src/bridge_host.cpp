#include "shell_backend/bridge_host.hpp"

#include <utility>

#include "shell/refusal.hpp"
#include "shell_backend/bridge_protocol.hpp"
#include "url/url.hpp"

namespace shell {

BridgeHost::BridgeHost(Application& app, std::string invoke_key, DocumentJudge judge, PostToMain post_to_main,
                       Route route, NeedsArguments needs_arguments)
    : app_(app),
      invoke_key_(std::move(invoke_key)),
      judge_(std::move(judge)),
      post_to_main_(std::move(post_to_main)),
      route_(std::move(route)),
      needs_arguments_(std::move(needs_arguments)) {}

bool BridgeHost::key_matches(std::string_view key) const noexcept {
  return !invoke_key_.empty() && same_key(key, invoke_key_);
}

std::string unsandboxed_origin(std::string_view url) {
  // The application's scheme is not one the URL standard gives an origin;
  // the web engine gives its pages their scheme and host.
  if (origin_of(url) == PageOrigin::Local) return std::string(APP_SCHEME) + "://" + std::string(APP_HOST);
  auto parsed = url::parse(url);
  return parsed ? parsed->origin() : std::string("null");
}

DocumentTrust trust_before_judging(std::string_view url, std::string_view security_origin) {
  if (security_origin.empty() || security_origin == "null") return DocumentTrust::Other;
  if (origin_of(url) == PageOrigin::Local)
    return security_origin == unsandboxed_origin(url) ? DocumentTrust::Local : DocumentTrust::Other;
  auto parsed = url::parse(url);
  if (!parsed || parsed->origin() != security_origin) return DocumentTrust::Other;
  return DocumentTrust::Pending;
}

BridgeHost::WindowState& BridgeHost::window_for(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) it = windows_.emplace(std::string(label), WindowState{}).first;
  return it->second;
}

void BridgeHost::refuse_waiting_calls(WindowState& window) {
  for (HeldCall& held : window.held) held.call.responder.reject(not_allowed_text(held.call.name));
  window.held.clear();
  for (auto& [document, held] : window.unnamed)
    held.call.responder.reject(not_allowed_text(held.call.name));
  window.unnamed.clear();
  window.held_bytes = 0;
}

void BridgeHost::document_started(std::string_view label, DocumentId document, std::string url,
                                  std::optional<std::string> security_origin) {
  WindowState& window = window_for(label);
  std::string origin = security_origin ? std::move(*security_origin) : unsandboxed_origin(url);
  // Announced again (shown once more from the cache): it keeps its verdict.
  if (window.document.id == document && window.document.security_origin == origin) return;
  make_current(windows_.find(label)->first, window, document, std::move(url), std::move(origin));
}

std::uint64_t BridgeHost::document_committed(std::string_view label) {
  WindowState& window = window_for(label);
  // Whatever the window held belongs to a document that is gone.
  refuse_waiting_calls(window);
  for (TrustWaiter& waiter : std::exchange(window.waiting, {})) waiter(DocumentTrust::Other);
  window.document = Document{};
  ++window.round;
  window.ticket = ++tickets_;
  return window.ticket;
}

void BridgeHost::document_identified(std::string_view label, std::uint64_t ticket, DocumentId document,
                                     std::string url, std::string security_origin) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.ticket != ticket || document == 0) return;
  WindowState& window = it->second;
  // Already named, by its start: it keeps its verdict.
  if (window.document.id == document && window.document.security_origin == security_origin) return;
  make_current(it->first, window, document, std::move(url), std::move(security_origin));
}

void BridgeHost::make_current(const std::string& label, WindowState& window, DocumentId document, std::string url,
                              std::string security_origin) {
  if (window.document.id != 0) {
    // Calls still held for the previous document speak for a page that is
    // gone, and what it asked for is not granted to this one.
    for (HeldCall& held : window.held)
      held.call.responder.reject(not_allowed_text(held.call.name));
    window.held.clear();
    for (TrustWaiter& waiter : std::exchange(window.waiting, {})) waiter(DocumentTrust::Other);
  }
  // Calls that came while the document had no name wait for its verdict if
  // they are its own.
  window.held_bytes = 0;
  for (auto& [from, held] : std::exchange(window.unnamed, {})) {
    if (from == document) {
      window.held_bytes += held.args.size();
      window.held.push_back(std::move(held));
    } else {
      held.call.responder.reject(not_allowed_text(held.call.name));
    }
  }
  window.document = Document{document, std::move(url), PageOrigin::Remote, DocumentTrust::Pending,
                             std::move(security_origin)};
  window.document.origin = origin_of(window.document.url);
  const DocumentTrust trust = trust_before_judging(window.document.url, window.document.security_origin);
  if (trust == DocumentTrust::Pending) return judge(label, window);
  ++window.round;
  settle(window, trust);
}

void BridgeHost::judge(const std::string& label, WindowState& window) {
  const std::uint64_t round = ++window.round;
  if (!judge_) return settle(window, DocumentTrust::Other);
  window.document.trust = DocumentTrust::Pending;
  judge_(app_, window.document.url, [this, label, document = window.document.id, round](bool server) {
    post_to_main_([this, label, document, round, server] { take_verdict(label, document, round, server); });
  });
}

void BridgeHost::take_verdict(const std::string& label, DocumentId document, std::uint64_t round, bool server) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  WindowState& window = it->second;
  // A later document or a later judgement has taken over.
  if (window.document.id != document || window.round != round) return;
  settle(window, server ? DocumentTrust::Server : DocumentTrust::Other);
}

void BridgeHost::settle(WindowState& window, DocumentTrust trust) {
  window.document.trust = trust;
  std::deque<HeldCall> held = std::move(window.held);
  window.held.clear();
  window.held_bytes = 0;
  for (HeldCall& waiting : held) admit(window, std::move(waiting.call), waiting.args, waiting.bytes);
  for (TrustWaiter& waiter : std::exchange(window.waiting, {})) waiter(window.document.trust);
}

void BridgeHost::call_arrived(std::string_view label, DocumentId document, std::string url, std::string name,
                              std::string_view args, bool bytes, Responder responder) {
  auto it = windows_.find(label);
  // A document with no name yet may turn out to be the caller.
  const bool unnamed = it != windows_.end() && it->second.document.id == 0;
  if (it == windows_.end() || (!unnamed && it->second.document.id != document) || document == 0) {
    responder.reject(not_allowed_text(name));
    return;
  }
  // The web process never sends more; a message that does is not read.
  if (args.size() > MAX_ARGUMENTS_BYTES) {
    responder.reject(ARGUMENTS_TOO_LARGE);
    return;
  }
  WindowState& window = it->second;
  Invocation call;
  call.name = std::move(name);
  call.window_label = it->first;
  // The document's own URL now (it may have changed within its origin);
  // its origin is that of the document.
  call.page_url = std::move(url);
  call.origin = window.document.origin;
  call.responder = std::move(responder);
  if (unnamed || window.document.trust == DocumentTrust::Pending) {
    if (window.held.size() + window.unnamed.size() >= MAX_HELD_CALLS ||
        args.size() > MAX_HELD_BYTES - window.held_bytes) {
      call.responder.reject(HELD_CALLS_EXCEEDED);
      return;
    }
    window.held_bytes += args.size();
    HeldCall held{std::move(call), std::string(args), bytes};
    if (unnamed) {
      window.unnamed.emplace_back(document, std::move(held));
    } else {
      window.held.push_back(std::move(held));
    }
    return;
  }
  admit(window, std::move(call), args, bytes);
}

void BridgeHost::admit(const WindowState& window, Invocation call, std::string_view args, bool bytes) {
  const DocumentTrust trust = window.document.trust;
  call.server_page = trust == DocumentTrust::Server;
  // The origin is the document's, whatever URL the call reports.
  if (trust == DocumentTrust::Local) {
    call.origin = PageOrigin::Local;
  } else {
    call.origin = PageOrigin::Remote;
  }
  if (needs_arguments_ && !needs_arguments_(call)) {
    // Refused by its name: whatever the page sent stays unread.
    call.args = nullptr;
  } else {
    auto payload = decode_arguments(args, bytes);
    if (!payload) {
      call.responder.reject(std::move(payload.error()));
      return;
    }
    call.args = std::move(*payload);
  }
  route_(std::move(call));
}

void BridgeHost::window_closed(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::deque<TrustWaiter> waiting = std::move(it->second.waiting);
  windows_.erase(it);
  for (TrustWaiter& waiter : waiting) waiter(DocumentTrust::Other);
}

void BridgeHost::when_judged(std::string_view label, TrustWaiter then) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return then(DocumentTrust::Other);
  WindowState& window = it->second;
  if (window.document.trust == DocumentTrust::Pending) {
    window.waiting.push_back(std::move(then));
    return;
  }
  then(window.document.trust);
}

void BridgeHost::rejudge_documents() {
  for (auto& [label, window] : windows_) {
    // Only documents whose verdict is the judge's: not the application's
    // own, not those without a name or with an opaque origin.
    if (window.document.id == 0 ||
        trust_before_judging(window.document.url, window.document.security_origin) != DocumentTrust::Pending)
      continue;
    judge(label, window);
  }
}

const Document* BridgeHost::document(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.document;
}

}  // namespace shell
