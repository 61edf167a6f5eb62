#pragma once
// A page's call through the script bridge, as the shell hands it to the
// application's command handler, and the one-shot responder that answers it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/context.hpp"

namespace shell {

// The page passed an ArrayBuffer or a typed array instead of a JSON value.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<nlohmann::json, RawBytes>;

// Either a JSON value for the page's promise to resolve with, or an error
// text for it to reject with (as a plain string).
struct Reply {
  bool ok = true;
  nlohmann::json value;  // when ok
  std::string error;     // when !ok
  static Reply success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static Reply failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// One-shot: the first answer wins, later ones are ignored. Copies share the
// same call. Answerable from any thread; the reply reaches the page on the
// main thread.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  explicit Responder(Sink sink);
  Responder() = default;

  void resolve(nlohmann::json value) const { answer(Reply::success(std::move(value))); }
  void reject(std::string text) const { answer(Reply::failure(std::move(text))); }
  void answer(Reply reply) const;
  [[nodiscard]] bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;
  Payload args = nlohmann::json::object();
  std::string window_label;
  // Both judged from the document that made the call, never from what the
  // window shows when the call arrives.
  PageOrigin origin = PageOrigin::Remote;
  // A remote document that the document judge accepted as the configured
  // server's page.
  bool server_page = false;
  // The calling document's URL when it made the call.
  std::string page_url;
  Responder responder;
};

}  // namespace shell
