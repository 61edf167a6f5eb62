// The `app` group: the application's identity from the configuration, the
// shell's own version, how the application was packaged, and bookkeeping of
// application-level listeners.

#include <algorithm>
#include <cstdint>
#include <map>

#include "builtin_groups.hpp"
#include "gtk_app.hpp"

#ifndef QX_SHELL_VERSION
#error "QX_SHELL_VERSION must be defined by the build"
#endif
#ifndef QX_BUNDLE_TYPE
#define QX_BUNDLE_TYPE ""
#endif

namespace shell::gtk::builtin {
namespace {

using nlohmann::json;

// Listeners registered by pages, by id. Nothing emits application-level
// events to pages yet, so the records are only kept and dropped. Main thread.
struct AppListener {
  std::string window_label;
  std::string event;
};
std::map<std::uint64_t, AppListener>& app_listeners() {
  static std::map<std::uint64_t, AppListener> listeners;
  return listeners;
}
std::uint64_t next_listener_id = 1;

Result<json> app_operation(GtkShellApp& app, std::string_view operation, const Invocation& call, const json& args) {
  const Identity& identity = app.context().config.identity;
  if (operation == "name") return json(identity.product_name);
  if (operation == "version") return json(identity.version);
  if (operation == "identifier") return json(identity.identifier);
  if (operation == "shell_version") return json(QX_SHELL_VERSION);
  if (operation == "bundle_type") {
    constexpr std::string_view bundle = QX_BUNDLE_TYPE;
    return bundle.empty() ? json(nullptr) : json(bundle);
  }
  if (operation == "register_listener") {
    auto event = string_arg(args, "event", call.name);
    if (!event) return fail(event.error());
    const std::uint64_t id = next_listener_id++;
    app_listeners().emplace(id, AppListener{call.window_label, std::move(*event)});
    return json(id);
  }
  // remove_listener: an unknown or already removed id is not an error.
  const auto id = args.find("id");
  if (id == args.end() || !id->is_number_unsigned()) return fail(call.name + ": `id` must be a listener id");
  app_listeners().erase(id->get<std::uint64_t>());
  return json(nullptr);
}

}  // namespace

bool run_app(GtkShellApp& app, std::string_view operation, Invocation& call) {
  static constexpr std::string_view OPERATIONS[] = {
      "name", "version", "identifier", "shell_version", "bundle_type", "register_listener", "remove_listener",
  };
  if (std::find(std::begin(OPERATIONS), std::end(OPERATIONS), operation) == std::end(OPERATIONS)) return false;
  auto args = object_args(call);
  if (!args) {
    answer(call, fail(args.error()));
    return true;
  }
  answer(call, app_operation(app, operation, call, *args));
  return true;
}

}  // namespace shell::gtk::builtin
