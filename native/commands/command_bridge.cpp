#include "commands/command_bridge.hpp"

#include <optional>
#include <string>
#include <utility>

#include "commands/arguments.hpp"
#include "commands/trusted_origin.hpp"
#include "shell/refusal.hpp"
#include "windows/window_opener.hpp"

namespace commands {
namespace {

enum class Command {
  GetStoredServerUrl,
  SetStoredServerUrl,
  ClearStoredServerUrl,
  GetRecentMachine,
  SetRecentMachine,
  OpenDashboard,
  OpenRdWindow,
};

std::optional<Command> find_command(std::string_view name) {
  if (name == GET_STORED_SERVER_URL) return Command::GetStoredServerUrl;
  if (name == SET_STORED_SERVER_URL) return Command::SetStoredServerUrl;
  if (name == CLEAR_STORED_SERVER_URL) return Command::ClearStoredServerUrl;
  if (name == GET_RECENT_MACHINE) return Command::GetRecentMachine;
  if (name == SET_RECENT_MACHINE) return Command::SetRecentMachine;
  if (name == OPEN_DASHBOARD) return Command::OpenDashboard;
  if (name == OPEN_RD_WINDOW) return Command::OpenRdWindow;
  return std::nullopt;
}

bool is_window_command(Command command) {
  return command == Command::OpenDashboard || command == Command::OpenRdWindow;
}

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

void run_settings_command(shell::Application& app, const settings::SettingsStore& settings,
                          const settings::KnownServerMemo& known_server, Command command,
                          const shell::Invocation& call) {
  switch (command) {
    case Command::GetStoredServerUrl: {
      // A failed read answers nothing, as always; a read that worked is what
      // pages are judged by from now on (after the user unlocked, say).
      auto read = settings.read_setting_or_error(settings::SERVER_URL);
      if (!read) {
        call.responder.resolve(nullptr);
        return;
      }
      if (known_server.learned(*read)) app.rejudge_documents();
      call.responder.resolve(text_or_null(std::move(*read)));
      return;
    }
    case Command::GetRecentMachine:
      call.responder.resolve(text_or_null(settings.read_setting(settings::RECENT_MACHINE_URL)));
      return;
    case Command::SetStoredServerUrl:
      write_from_argument(settings, known_server, call, settings::SERVER_URL);
      // The caller has its answer; then open pages are judged again against
      // the server as it is now (each keeps its verdict until the new one).
      app.rejudge_documents();
      return;
    case Command::SetRecentMachine:
      write_from_argument(settings, known_server, call, settings::RECENT_MACHINE_URL);
      return;
    case Command::ClearStoredServerUrl: {
      auto removed = settings.remove_setting(settings::SERVER_URL);
      // A failed delete is not reported: what is left is read again.
      known_server.forget();
      app.rejudge_documents();
      answer(call.responder, removed);
      return;
    }
    case Command::OpenDashboard:
    case Command::OpenRdWindow:
      break;
  }
}

void start_window_command(shell::Application& app, const settings::SettingsStore& settings,
                          shell::Invocation call) {
  // The task owns its copy of the call; the application handle and the
  // settings store live for the whole process.
  app.spawn([&app, &settings, call = std::move(call)] {
    if (call.name == OPEN_DASHBOARD) {
      answer(call.responder, windows::open_dashboard(app, settings));
    } else {
      answer(call.responder, open_rd_window(app, settings, call.args, call.name));
    }
  });
}

}  // namespace

CommandBridge::CommandBridge(const settings::SettingsStore& settings) : settings_(settings), known_server_(settings) {}

bool CommandBridge::dispatch_command(shell::Application& app, shell::Invocation call) const {
  const auto command = find_command(call.name);
  if (!command) return false;

  // The document that made the call was judged when it started (see
  // judge_document); nothing here waits on the keyring.
  const bool trusted = call.origin == shell::PageOrigin::Local || call.server_page;
  if (!trusted) {
    call.responder.reject(shell::not_allowed_text(call.name));
    return true;
  }

  if (is_window_command(*command)) {
    start_window_command(app, settings_, std::move(call));
  } else {
    // Off the UI thread, in the order the page made its calls: a page that
    // sets and then gets reads what it set.
    const std::string queue = call.window_label;
    app.run_in_order(queue, [&app, &settings = settings_, &known_server = known_server_, command = *command,
                             call = std::move(call)] { run_settings_command(app, settings, known_server, command, call); });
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
