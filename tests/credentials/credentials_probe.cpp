// Drives the Secret Service backend and the SettingsStore for the integration
// tests, one operation per run, and answers with one JSON object on stdout.
// It runs inside a private desktop session (tests/support/desktop.py); the
// values it prints are test data.
//
//   qx-credentials-probe [--service S] [--answer-timeout-ms N] [--prompt-timeout-ms N]
//                        COMMAND ARGS
//     get ACCOUNT | set ACCOUNT (secret: stdin bytes) | delete ACCOUNT
//         -> {"ok": bool, "value"?, "kind"?, "text"?, "elapsed_ms", "elapsed_us"}
//     read KEY | write KEY (value: stdin bytes) | remove KEY
//         -> read: {"value": text|null, "elapsed_ms", "elapsed_us"};
//            write/remove: {"ok": bool, "text"?, "elapsed_ms", "elapsed_us"}
//     stress THREADS ROUNDS
//         -> {"written": {key: [values]}, "write_failures": [texts],
//             "bad_reads": [{"key", "value"}], "reads": n}
//     session
//         one store for many operations: each stdin line is a JSON object
//         {"command": get|set|delete|read|write|remove, "target": ACCOUNT or
//         KEY, "input"?: text}, answered by one line as above, until stdin ends
//     parallel
//         one store, operations at the same time: each stdin line is a request
//         as for session plus "after_ms"?, started on its own thread that
//         long after the first, and "ui"?: true, run while that thread owns
//         the default main context as a UI thread does; answers one JSON
//         array, in the order given

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "credentials/secret_service_store.hpp"
#include "settings/settings_store.hpp"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string_view kind_name(credentials::Error::Kind kind) {
  switch (kind) {
    case credentials::Error::Kind::NoEntry: return "NoEntry";
    case credentials::Error::Kind::BadEncoding: return "BadEncoding";
    case credentials::Error::Kind::NoStorageAccess: return "NoStorageAccess";
    case credentials::Error::Kind::PlatformFailure: return "PlatformFailure";
    case credentials::Error::Kind::Invalid: return "Invalid";
  }
  return "?";
}

std::string read_stdin() {
  std::string bytes;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  return bytes;
}

Json error_json(const credentials::Error& error) {
  return {{"ok", false}, {"kind", kind_name(error.kind)}, {"text", error.text}};
}

int usage() {
  std::cerr << "usage: qx-credentials-probe [--service S] [--answer-timeout-ms N] [--prompt-timeout-ms N] "
               "get|set|delete ACCOUNT | read|write|remove KEY | stress THREADS ROUNDS | session | parallel\n";
  return 2;
}

// Several threads write both keys and read both back, all at once. Every read
// must give nothing (before any write) or a value some thread wrote.
Json stress(const settings::SettingsStore& settings, int threads, int rounds) {
  const std::vector<std::string_view> keys{settings::SERVER_URL, settings::RECENT_MACHINE_URL};
  std::mutex lock;
  std::map<std::string, std::set<std::string>> written;
  std::vector<std::string> write_failures;
  Json bad_reads = Json::array();
  int reads = 0;

  auto value_for = [](std::string_view key, int thread, int round) {
    return std::string(key) + "/t" + std::to_string(thread) + "/r" + std::to_string(round) + "/ü";
  };
  // Any value that may be written, known up front so a read can be checked
  // even when it races ahead of the writer's bookkeeping.
  std::map<std::string, std::set<std::string>> possible;
  for (auto key : keys)
    for (int t = 0; t < threads; ++t)
      for (int r = 0; r < rounds; ++r) possible[std::string(key)].insert(value_for(key, t, r));

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
          // Alternate the order so threads collide on both keys.
          const auto key = keys[(k + static_cast<std::size_t>(t)) % keys.size()];
          const std::string value = value_for(key, t, r);
          auto result = settings.write_setting(key, value);
          std::lock_guard guard(lock);
          if (result) {
            written[std::string(key)].insert(value);
          } else {
            write_failures.push_back(result.error());
          }
        }
        for (auto key : keys) {
          auto value = settings.read_setting(key);
          std::lock_guard guard(lock);
          ++reads;
          if (value && !possible[std::string(key)].contains(*value))
            bad_reads.push_back({{"key", key}, {"value", *value}});
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();

  Json written_json = Json::object();
  for (const auto& [key, values] : written) written_json[key] = values;
  return {{"written", written_json}, {"write_failures", write_failures}, {"bad_reads", bad_reads}, {"reads", reads}};
}

// One operation; `input` is the secret or value for set and write.
Json run_one(const credentials::SecretServiceStore& store, const settings::SettingsStore& settings,
             const std::string& service, std::string_view command, const std::string& target,
             const std::string& input) {
  const auto started = Clock::now();
  Json out;
  if (command == "get" || command == "set" || command == "delete") {
    auto entry = store.entry(service, target);
    if (!entry) {
      out = error_json(entry.error());
    } else if (command == "get") {
      auto value = store.get_password(*entry);
      out = value ? Json{{"ok", true}, {"value", *value}} : error_json(value.error());
    } else if (command == "set") {
      auto result = store.set_password(*entry, input);
      out = result ? Json{{"ok", true}} : error_json(result.error());
    } else {
      auto result = store.delete_credential(*entry);
      out = result ? Json{{"ok", true}} : error_json(result.error());
    }
  } else if (command == "read") {
    auto value = settings.read_setting(target);
    out = {{"value", value ? Json(*value) : Json(nullptr)}};
  } else {
    auto result = command == "write" ? settings.write_setting(target, input) : settings.remove_setting(target);
    out = result ? Json{{"ok", true}} : Json{{"ok", false}, {"text", result.error()}};
  }
  out["elapsed_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  out["elapsed_us"] = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  return out;
}

bool is_operation(std::string_view command) {
  for (std::string_view known : {"get", "set", "delete", "read", "write", "remove"})
    if (command == known) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string service = "com.tolvarine.qxrd";
  auto options = credentials::SecretServiceStore::default_options();

  std::size_t i = 0;
  while (i + 1 < args.size() && args[i].starts_with("--")) {
    if (args[i] == "--service") {
      service = std::string(args[i + 1]);
    } else if (args[i] == "--answer-timeout-ms") {
      options.answer_timeout = std::chrono::milliseconds(std::stoll(std::string(args[i + 1])));
    } else if (args[i] == "--prompt-timeout-ms") {
      options.prompt_timeout = std::chrono::milliseconds(std::stoll(std::string(args[i + 1])));
    } else {
      return usage();
    }
    i += 2;
  }
  if (i >= args.size()) return usage();
  const std::string_view command = args[i];
  const credentials::SecretServiceStore store(options);
  const settings::SettingsStore settings(store, service);
  auto print = [](const Json& out) {
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  };

  if (command == "parallel") {
    std::vector<Json> requests;
    std::string line;
    while (std::getline(std::cin, line)) {
      requests.push_back(Json::parse(line));
      if (!is_operation(requests.back().at("command").get<std::string>())) return usage();
    }
    std::vector<Json> answers(requests.size());
    std::vector<std::thread> workers;
    const auto started = Clock::now();
    for (std::size_t n = 0; n < requests.size(); ++n) {
      workers.emplace_back([&, n] {
        const Json& request = requests[n];
        std::this_thread::sleep_until(started + std::chrono::milliseconds(request.value("after_ms", 0)));
        const bool ui = request.value("ui", false);
        if (ui && g_main_context_acquire(g_main_context_default()) == FALSE) {
          answers[n] = {{"ok", false}, {"text", "the default main context is taken"}};
          return;
        }
        answers[n] = run_one(store, settings, service, request.at("command").get<std::string>(),
                             request.at("target").get<std::string>(), request.value("input", std::string()));
        if (ui) g_main_context_release(g_main_context_default());
      });
    }
    for (auto& worker : workers) worker.join();
    print(Json(answers));
    return 0;
  }
  if (command == "session") {
    std::string line;
    while (std::getline(std::cin, line)) {
      const Json request = Json::parse(line);
      const std::string name = request.at("command").get<std::string>();
      if (!is_operation(name)) return usage();
      print(run_one(store, settings, service, name, request.at("target").get<std::string>(),
                    request.value("input", std::string())));
    }
    return 0;
  }
  if (i + 1 >= args.size()) return usage();
  const std::string target(args[i + 1]);
  if (command == "stress") {
    if (i + 2 >= args.size()) return usage();
    print(stress(settings, std::stoi(target), std::stoi(std::string(args[i + 2]))));
    return 0;
  }
  if (!is_operation(command)) return usage();
  const bool takes_input = command == "set" || command == "write";
  print(run_one(store, settings, service, command, target, takes_input ? read_stdin() : std::string()));
  return 0;
}
