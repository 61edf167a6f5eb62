#include "shell_backend/bridge_host.hpp"

#include <utility>

#include "shell_backend/bridge_protocol.hpp"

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

void BridgeHost::document_started(std::string_view label, DocumentId document, std::string url) {
  auto it = windows_.find(label);
  if (it == windows_.end()) it = windows_.emplace(std::string(label), WindowState{}).first;
  WindowState& window = it->second;
  // Calls still held for the previous document speak for a page that is gone.
  for (HeldCall& held : window.held)
    held.call.responder.reject("Command " + held.call.name + " not allowed by ACL");
  window.held.clear();
  window.held_bytes = 0;
  for (TrustWaiter& waiter : std::exchange(window.waiting, {})) waiter(DocumentTrust::Other);
  window.document = Document{document, std::move(url), PageOrigin::Remote, DocumentTrust::Pending};
  window.document.origin = origin_of(window.document.url);
  if (window.document.origin == PageOrigin::Local) {
    window.document.trust = DocumentTrust::Local;
    return;
  }
  judge(it->first, window);
}

void BridgeHost::judge(const std::string& label, WindowState& window) {
  const std::uint64_t round = ++window.round;
  if (!judge_) {
    window.document.trust = DocumentTrust::Other;
    return;
  }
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
  window.document.trust = server ? DocumentTrust::Server : DocumentTrust::Other;
  std::deque<HeldCall> held = std::move(window.held);
  window.held.clear();
  window.held_bytes = 0;
  for (HeldCall& waiting : held) admit(window, std::move(waiting.call), waiting.args, waiting.bytes);
  for (TrustWaiter& waiter : std::exchange(window.waiting, {})) waiter(window.document.trust);
}

void BridgeHost::call_arrived(std::string_view label, DocumentId document, std::string url, std::string name,
                              std::string_view args, bool bytes, Responder responder) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second.document.id != document) {
    responder.reject("Command " + name + " not allowed by ACL");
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
  if (window.document.trust == DocumentTrust::Pending) {
    if (window.held.size() >= MAX_HELD_CALLS || args.size() > MAX_HELD_BYTES - window.held_bytes) {
      call.responder.reject(HELD_CALLS_EXCEEDED);
      return;
    }
    window.held_bytes += args.size();
    window.held.push_back(HeldCall{std::move(call), std::string(args), bytes});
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
    if (window.document.origin == PageOrigin::Local) continue;
    judge(label, window);
  }
}

const Document* BridgeHost::document(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.document;
}

}  // namespace shell
