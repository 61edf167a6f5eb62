#include "commands/command_bridge.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "commands/arguments.hpp"
#include "commands/trusted_origin.hpp"
#include "shell/refusal.hpp"
#include "windows/window_opener.hpp"

namespace commands {
namespace {

nlohmann::json text_or_null(std::optional<std::string> text) {
  if (!text) return nullptr;
  return std::move(*text);
}

void answer(const shell::Responder& responder, const shell::Result<>& result) {
  if (result) {
    responder.resolve(nullptr);
  } else {
    responder.reject(result.error());
  }
}

// set_stored_server_url and set_recent_machine: the value under `url`,
// stored exactly as received.
void write_from_argument(const settings::SettingsStore& settings, const settings::KnownServerMemo& known_server,
                         const shell::Invocation& call, std::string_view key) {
  auto value = string_argument(call.args, call.name, "url");
  if (!value) {
    call.responder.reject(std::move(value.error()));
    return;
  }
  auto written = settings.write_setting(key, *value);
  if (written && key == settings::SERVER_URL) static_cast<void>(known_server.learned(*value));
  answer(call.responder, written);
}

// The body of an open_rd_window task. The arguments are decoded here, in the
// task, in the order label, url, title; the first failure is the answer.
shell::Result<> open_rd_window(shell::Application& app, const settings::SettingsStore& settings,
                               const shell::Payload& args, std::string_view name) {
  auto label = string_argument(args, name, "label");
  if (!label) return shell::fail(std::move(label.error()));
  auto url_text = string_argument(args, name, "url");
  if (!url_text) return shell::fail(std::move(url_text.error()));
  auto title = string_argument(args, name, "title");
  if (!title) return shell::fail(std::move(title.error()));
  return windows::open_window(app, settings, std::move(*label), std::move(*url_text),
                              std::move(*title));
}

// What a command's body works with; the application handle, the settings
// store and the bridge's memo live for the whole process.
struct Services {
  shell::Application& app;
  const settings::SettingsStore& settings;
  const settings::KnownServerMemo& known_server;
};

void get_stored_server_url(const Services& with, const shell::Invocation& call) {
  // A failed read answers nothing, as always; a read that worked is what
  // pages are judged by from now on (after the user unlocked, say).
  auto read = with.settings.read_setting_or_error(settings::SERVER_URL);
  if (!read) {
    call.responder.resolve(nullptr);
    return;
  }
  if (with.known_server.learned(*read)) with.app.rejudge_documents();
  call.responder.resolve(text_or_null(std::move(*read)));
}

void set_stored_server_url(const Services& with, const shell::Invocation& call) {
  write_from_argument(with.settings, with.known_server, call, settings::SERVER_URL);
  // The caller has its answer; then open pages are judged again against
  // the server as it is now (each keeps its verdict until the new one).
  with.app.rejudge_documents();
}

void clear_stored_server_url(const Services& with, const shell::Invocation& call) {
  auto removed = with.settings.remove_setting(settings::SERVER_URL);
  // A failed delete is not reported: what is left is read again.
  with.known_server.forget();
  with.app.rejudge_documents();
  answer(call.responder, removed);
}

void get_recent_machine(const Services& with, const shell::Invocation& call) {
  call.responder.resolve(text_or_null(with.settings.read_setting(settings::RECENT_MACHINE_URL)));
}

void set_recent_machine(const Services& with, const shell::Invocation& call) {
  write_from_argument(with.settings, with.known_server, call, settings::RECENT_MACHINE_URL);
}

void open_dashboard(const Services& with, const shell::Invocation& call) {
  answer(call.responder, windows::open_dashboard(with.app, with.settings));
}

void open_rd_window_command(const Services& with, const shell::Invocation& call) {
  answer(call.responder, open_rd_window(with.app, with.settings, call.args, call.name));
}

// Where a command runs: in the calling window's queue, off the UI thread in
// the order the page made its calls (a page that sets and then gets reads
// what it set), or as a task of its own (it opens a window).
enum class Runs { InOrder, AsTask };

struct Command {
  std::string_view name;
  Runs runs;
  void (*run)(const Services&, const shell::Invocation&);
};

constexpr std::array COMMANDS{
    Command{"get_stored_server_url", Runs::InOrder, get_stored_server_url},
    Command{"set_stored_server_url", Runs::InOrder, set_stored_server_url},
    Command{"clear_stored_server_url", Runs::InOrder, clear_stored_server_url},
    Command{"get_recent_machine", Runs::InOrder, get_recent_machine},
    Command{"set_recent_machine", Runs::InOrder, set_recent_machine},
    Command{"open_dashboard", Runs::AsTask, open_dashboard},
    Command{"open_rd_window", Runs::AsTask, open_rd_window_command},
};

// Byte for byte.
const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

CommandBridge::CommandBridge(const settings::SettingsStore& settings) : settings_(settings), known_server_(settings) {}

bool CommandBridge::dispatch_command(shell::Application& app, shell::Invocation call) const {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;

  // The document that made the call was judged when it started (see
  // judge_document); nothing here waits on the keyring.
  const bool trusted = call.origin == shell::PageOrigin::Local || call.server_page;
  if (!trusted) {
    call.responder.reject(shell::not_allowed_text(call.name));
    return true;
  }

  // The task owns its copy of the call.
  const std::string queue = call.window_label;
  const Services with{app, settings_, known_server_};
  auto task = [with, run = command->run, call = std::move(call)] { run(with, call); };
  if (command->runs == Runs::AsTask) {
    app.spawn(std::move(task));
  } else {
    app.run_in_order(queue, std::move(task));
  }
  return true;
}

void CommandBridge::judge_document(shell::Application& app, std::string page_url,
                                   std::function<void(bool)> verdict) const {
  app.spawn([&known_server = known_server_, page_url = std::move(page_url), verdict = std::move(verdict)]() mutable {
    // An unknown server (its read failed) has no pages.
    known_server.with_server([page_url = std::move(page_url), verdict = std::move(verdict)](
                                 const settings::KnownServer& server) {
      verdict(server.known && is_trusted_caller(shell::PageOrigin::Remote, page_url, server.url));
    });
  });
}

}  // namespace commands
