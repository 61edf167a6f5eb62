// A test program built from the real shell, the shell-open plug-in and the
// application's permission manifest. It serves one page (a file named on the
// command line, Brotli-compressed at start) as every asset of the
// application's scheme, opens the windows it is told to, and talks to the
// test over its standard streams:
//
//   stdout, one JSON object a line:
//     {"kind": "ready"}                        the windows were created
//     {"kind": "report", "label", "origin", "url", "data"}
//                                              a page called probe_report
//     {"kind": "opened"|"closed", "label"}     a watched window came or went
//     {"kind": "error", "text"}
//   stdin, one JSON object a line:
//     {"release": key, "value": v}             resolves probe_wait({key})
//     {"watch": label}                         report when it opens/closes
//   end of stdin ends the program.
//
// Application commands for the pages (outside the manifest, any page):
//   probe_report(data), probe_label() -> the window's label,
//   probe_wait({key}) -> the value the test releases, probe_ping() -> "pong".
//
// Usage: qx_builtins_probe --page FILE [--window LABEL=page:PATH|LABEL=URL]...

#include <brotli/encode.h>
#include <stdio.h>  // getline

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "config/permission_manifest.hpp"
#include "shell/builder.hpp"
#include "shell/panic.hpp"
#include "shell/shell_open.hpp"

namespace {

using nlohmann::json;

std::mutex out_mutex;

void emit(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct WindowRequest {
  std::string label;
  std::string target;  // "page:PATH" or an address
};

// Calls held by probe_wait, and releases that came before their wait.
struct Waits {
  std::mutex mutex;
  std::multimap<std::string, shell::Responder> held;
  std::map<std::string, json> released;
};

Waits waits;

struct Watched {
  std::mutex mutex;
  std::set<std::string> labels;
};

Watched watched;

void watch(const std::string& label) {
  const std::lock_guard lock(watched.mutex);
  watched.labels.insert(label);
}

std::vector<std::uint8_t> compress(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
    shell::panic("cannot compress the probe page");
  out.resize(size);
  return out;
}

std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) shell::panic("cannot read the page file " + path);
  std::string bytes;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

bool handle(shell::Application&, shell::Invocation& call) {
  const json args = std::holds_alternative<json>(call.args) ? std::get<json>(call.args) : json(nullptr);
  if (call.name == "probe_report") {
    watch(call.window_label);
    emit({{"kind", "report"},
          {"label", call.window_label},
          {"origin", call.origin == shell::PageOrigin::Local ? "local" : "remote"},
          {"url", call.page_url},
          {"data", args}});
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.name == "probe_label") {
    call.responder.resolve(call.window_label);
    return true;
  }
  if (call.name == "probe_ping") {
    call.responder.resolve("pong");
    return true;
  }
  if (call.name == "probe_wait") {
    const std::string key = args.is_object() ? args.value("key", "") : "";
    const std::lock_guard lock(waits.mutex);
    if (auto it = waits.released.find(key); it != waits.released.end()) {
      call.responder.resolve(it->second);
    } else {
      waits.held.emplace(key, call.responder);
    }
    return true;
  }
  return false;
}

void read_commands(shell::Application& app) {
  char* raw = nullptr;
  std::size_t capacity = 0;
  while (::getline(&raw, &capacity, stdin) >= 0) {
    const json command = json::parse(std::string_view(raw), nullptr, false);
    if (!command.is_object()) continue;
    if (command.contains("release")) {
      const std::string key = command.value("release", "");
      const json value = command.value("value", json(nullptr));
      const std::lock_guard lock(waits.mutex);
      waits.released[key] = value;
      auto [first, last] = waits.held.equal_range(key);
      for (auto it = first; it != last; ++it) it->second.resolve(value);
      waits.held.erase(first, last);
    }
    if (command.contains("watch")) watch(command.value("watch", ""));
  }
  std::free(raw);
  app.exit(0);
}

// Polls the watched labels; the shell tells nobody when a window goes.
void watch_windows(shell::Application& app) {
  std::map<std::string, bool> open;
  while (true) {
    std::set<std::string> labels;
    {
      const std::lock_guard lock(watched.mutex);
      labels = watched.labels;
    }
    for (const std::string& label : labels) {
      const bool now = app.has_window(label);
      auto [it, inserted] = open.emplace(label, now);
      if (inserted ? now : it->second != now) emit({{"kind", now ? "opened" : "closed"}, {"label", label}});
      it->second = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string page_file;
  std::vector<WindowRequest> requests;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--page") {
      page_file = value;
    } else if (flag == "--window") {
      const auto eq = value.find('=');
      if (eq == std::string::npos) shell::panic("--window takes LABEL=page:PATH or LABEL=URL");
      requests.push_back({value.substr(0, eq), value.substr(eq + 1)});
    }
  }
  static const std::vector<std::uint8_t> page = compress(read_file(page_file));

  auto builder = shell::Builder::with_defaults();
  if (!builder) shell::panic(builder.error());
  builder->plugin(shell::shell_open_plugin());
  builder->invoke_handler([](shell::Application& app, shell::Invocation call) { return handle(app, call); });
  // The probe's own commands (its reports above all) are taken from every
  // page, so every remote page counts as the server's and its arguments are
  // read; the built-ins go by the manifest, which the server's pages pass no
  // more than any other remote page.
  builder->judge_documents([](shell::Application&, std::string, std::function<void(bool)> verdict) { verdict(true); });
  builder->setup([requests](shell::Application& app) -> shell::Result<> {
    for (const WindowRequest& request : requests) {
      shell::WindowSpec spec;
      spec.label = request.label;
      if (request.target.starts_with("page:")) {
        spec.content = shell::AppPage{request.target.substr(5)};
      } else {
        spec.content = shell::ExternalUrl{request.target};
      }
      spec.title = "probe " + request.label;
      spec.inner_size = {640, 480};
      watch(request.label);
      if (auto created = app.create_window(std::move(spec)); !created)
        emit({{"kind", "error"}, {"text", created.error()}});
    }
    std::thread(read_commands, std::ref(app)).detach();
    std::thread(watch_windows, std::ref(app)).detach();
    emit({{"kind", "ready"}});
    return {};
  });

  shell::Context context;
  context.config = config::make_app_config();
  context.config.windows.clear();
  context.config.tray.reset();
  context.config.assets.clear();
  context.config.assets.emplace("/index.html", shell::Asset{page});
  context.manifest = config::make_permission_manifest();

  auto app = std::move(*builder).build(std::move(context));
  if (!app) shell::panic("error while running application: " + app.error());
  (*app)->run();
}
