// The `event` group: pages listen to named events and receive what other
// pages (or the shell, through `emit_event`) emit. Delivery evaluates a call
// of the page's dispatcher (`<global>.event._dispatch`) in the target web
// view's current document, through the bridge's web-process module; only
// local pages receive events.

#include <cstdint>
#include <map>
#include <set>

#include "builtin_groups.hpp"
#include "builtins.hpp"
#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

using nlohmann::json;

constexpr std::size_t MAX_EVENT_NAME = 256;

// Listener ids by window label and event name. A window that closed or
// navigated keeps its records until the next delivery finds it gone; a new
// page under the same label has no handlers for them, so they deliver
// nothing. Main thread.
struct Registry {
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> by_window;
  std::uint64_t next_id = 1;
};
Registry& registry() {
  static Registry instance;
  return instance;
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_EVENT_NAME) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '/' || c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_arg(const json& args, std::string_view command) {
  auto name = builtin::string_arg(args, "event", command);
  if (!name) return fail(name.error());
  if (!valid_event_name(*name))
    return fail(std::string(command) +
                ": event names hold 1 to 256 of the characters a-z, A-Z, 0-9, -, _, /, : and .");
  return name;
}

void deliver(GtkShellApp& app, const std::string& label, const json& message) {
  GtkShellApp::Window* window = app.find(label);
  if (!window) return;
  // Only to the window's current document, and only if it is a local page;
  // should another document have taken its place by the time the message
  // arrives, the web process drops it.
  const Document* document = app.document(*window);
  if (!document || document->trust != DocumentTrust::Local) return;
  // ASCII-only JSON is a valid script literal whatever the payload holds.
  app.deliver_event(*window, document->id, message.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace));
}

}  // namespace

void emit_event(GtkShellApp& app, std::string_view event, const json& payload, std::string_view source,
                std::optional<std::string_view> target) {
  auto& windows = registry().by_window;
  const json message = {{"event", event}, {"payload", payload}, {"source", source}};
  for (auto it = windows.begin(); it != windows.end();) {
    if (!app.find(it->first)) {
      it = windows.erase(it);
      continue;
    }
    const auto listening = it->second.find(event);
    if (listening != it->second.end() && !listening->second.empty() && (!target || *target == it->first))
      deliver(app, it->first, message);
    ++it;
  }
}

namespace builtin {

bool run_event(GtkShellApp& app, std::string_view operation, Invocation& call) {
  if (operation != "listen" && operation != "unlisten" && operation != "emit" && operation != "emit_to") return false;
  auto args = object_args(call);
  if (!args) {
    answer(call, fail(args.error()));
    return true;
  }
  auto event = event_arg(*args, call.name);
  if (!event) {
    answer(call, fail(event.error()));
    return true;
  }
  Registry& reg = registry();
  if (operation == "listen") {
    const std::uint64_t id = reg.next_id++;
    reg.by_window[call.window_label][*event].insert(id);
    answer(call, json(id));
    return true;
  }
  if (operation == "unlisten") {
    const auto id = args->find("id");
    if (id == args->end() || !id->is_number_unsigned()) {
      answer(call, fail(call.name + ": `id` must be a listener id"));
      return true;
    }
    // Unknown ids are fine: unlistening twice does no harm.
    if (auto window = reg.by_window.find(call.window_label); window != reg.by_window.end()) {
      if (auto ids = window->second.find(*event); ids != window->second.end()) {
        ids->second.erase(id->get<std::uint64_t>());
        if (ids->second.empty()) window->second.erase(ids);
      }
    }
    answer(call, json(nullptr));
    return true;
  }
  const json payload = args->value("payload", json(nullptr));
  if (operation == "emit") {
    emit_event(app, *event, payload, call.window_label, std::nullopt);
  } else {
    auto target = string_arg(*args, "target", call.name);
    if (!target) {
      answer(call, fail(target.error()));
      return true;
    }
    emit_event(app, *event, payload, call.window_label, *target);
  }
  answer(call, json(nullptr));
  return true;
}

}  // namespace builtin
}  // namespace shell::gtk
