#pragma once
// A test harness that shows the compiled-in connect page in a real WebKitGTK
// web view and drives it the way a user and the shell would.
//
// Everything here runs on the GTK main thread, after gtk_init. Each PageView
// owns its top-level window and web view and destroys both on destruction.
// The page is served from the expanded embedded asset on the private scheme
// "qxtest" (registered once per process, secure and local like the shell's own),
// so its origin is a local one as in the application. Every navigation away
// from that scheme is recorded and refused, so no network is ever used.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace page_test {

inline constexpr std::string_view PAGE_URI = "qxtest://localhost/index.html";

inline constexpr std::string_view PROBLEM_PAGE_URI = "qxtest://localhost/problem.html";

// The connect page as the application serves it: the embedded Brotli stream,
// expanded.
[[nodiscard]] std::expected<std::string, std::string> expanded_page();
// Any embedded page, expanded.
[[nodiscard]] std::expected<std::string, std::string> expand(std::span<const std::uint8_t> compressed);

// The shell's global object as a test wants it to look.
//   replies: command name -> one of
//     {"resolve": <json>}  the call's promise resolves with the value
//     {"reject": "<text>"} the promise rejects with the text
//     {"throw": "<text>"}  invoke throws synchronously
//     {"hold": true}       the promise stays pending until the test calls
//                          PageView::release_held()
//   A command without an entry rejects with "Command <name> not found".
//   has_core = false publishes the object without its `core` member.
struct Bridge {
  nlohmann::json replies = nlohmann::json::object();
  bool has_core = true;
};

// Replies of a working store holding `stored` (a JSON string or null).
[[nodiscard]] Bridge working_store(nlohmann::json stored = nullptr);

using JsResult = std::expected<nlohmann::json, std::string>;

class PageView {
 public:
  // Loads the page at `address` (the connect page unless another page of the
  // scheme, or a query, is given) with the given bridge (none: no global
  // object at all) and returns once the page has loaded and its start-up work
  // has run.
  explicit PageView(std::optional<Bridge> bridge, std::string address = std::string(PAGE_URI));
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Evaluates a script in the page; the value of its last expression as JSON
  // (undefined reads as null), or the exception's message.
  [[nodiscard]] JsResult eval(std::string_view script);

  // Lets the page finish what the last action started: returns after every
  // promise continuation that can run has run.
  void settle();

  // Settles, then returns every navigation the page has asked for so far, in
  // order. A barrier navigation makes sure none is still on its way, so a
  // page that does not navigate gives an empty list rather than a hang.
  [[nodiscard]] std::vector<std::string> navigations();

  // The calls the stub bridge received: [{"name":..., "args":...}], "args"
  // only when the page passed a second argument. Empty without a bridge.
  [[nodiscard]] nlohmann::json bridge_calls();

  // Errors and unhandled promise rejections the page raised.
  [[nodiscard]] nlohmann::json page_errors();

  // Settles the promises that {"hold": true} replies handed out, with `reply`.
  void release_held(const nlohmann::json& reply);

  // A script's text value; anything else comes back as a description that no
  // expected text can equal.
  [[nodiscard]] std::string text(std::string_view script);

  // DOM shortcuts.
  void set_input(std::string_view value);
  void click(std::string_view button_id);
  [[nodiscard]] std::string input_value();
  [[nodiscard]] std::string message();
  [[nodiscard]] std::string focused_id();

  // Sends a key press and release through GTK to the web view, as a keyboard
  // would; the page's focused element receives it.
  void press_key(guint keyval);

  // A snapshot of the visible area, written as PNG to `path`; also returns the
  // pixel at each requested point as 0xRRGGBB.
  struct Point {
    int x;
    int y;
  };
  [[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> snapshot(const std::string& path,
                                                                               const std::vector<Point>& probes);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by window_
  std::string address_;
  bool loaded_ = false;
  std::vector<std::string> navigations_;
};

}  // namespace page_test
