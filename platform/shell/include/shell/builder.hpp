#pragma once
// Application assembly: plug-ins, the one command handler, the setup hook,
// then `build` with the compiled-in context and `run` on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/application.hpp"
#include "shell/context.hpp"
#include "shell/invocation.hpp"
#include "shell/result.hpp"

namespace shell {

// Returns true when it took the call (and so answers it); false leaves the
// call to the shell, which rejects it with "Command <name> not found".
// A call from a remote page that is not the configured server's reaches it
// with null arguments, whatever the page sent: the handler refuses such
// calls by their name alone.
using CommandHandler = std::function<bool(Application&, Invocation)>;
// Runs once on the main thread when the loop is ready, after the configured
// windows exist. A failure ends start-up.
using SetupHook = std::function<Result<>(Application&)>;

// Takes a link handed to the application from outside: an argument of this
// launch or of a later one (which hands it to the running instance), or a
// desktop's request to open it. Runs on the main thread, after the setup
// hook, once for each link, in the order they arrived, with what the
// request carried to show the user asked for it.
using LinkHandler = std::function<void(Application&, std::string link, OutsideActivation activation)>;

// Decides, once per document, whether a remote page belongs to the
// configured server: called on the main thread with the document's URL when
// it starts (and again for every open document after
// `Application::rejudge_documents`); it must call `verdict` exactly once,
// from any thread, and may take its time (a keyring read): the document's
// calls wait for it. Without a judge no remote page is the server's.
using DocumentJudge =
    std::function<void(Application&, std::string page_url, std::function<void(bool server_page)> verdict)>;

// A plug-in: a command group addressed as "<name>.<operation>" and a script
// that extends the bridge's global object on every page.
struct Plugin {
  std::string name;
  std::string init_script;
  // Returns false when the operation is not one the plug-in implements.
  std::function<bool(Application&, std::string_view operation, Invocation&)> handle;
};

// Server certificates the user chose to trust although they could not be
// verified, one per host ("rmm.example.com", "127.0.0.1": lower-case, no
// port), as PEM text. Every method may block and runs on a worker thread of
// the task runtime, never on the main thread. The shell applies the start-up
// set before any window's first load (waiting a bounded time for it).
class CertificateExceptions {
 public:
  virtual ~CertificateExceptions() = default;
  // The exceptions to apply at start-up, as (host, PEM) pairs.
  [[nodiscard]] virtual std::vector<std::pair<std::string, std::string>> at_start() const = 0;
  // The certificate trusted for `host`, if any.
  [[nodiscard]] virtual std::optional<std::string> find(std::string_view host) const = 0;
  // Keeps `pem` as the one certificate trusted for `host`.
  [[nodiscard]] virtual Result<> remember(std::string_view host, std::string_view pem) const = 0;
};

// Chooses, once at start-up, where a window configured to open at start goes
// first instead of its page: an http(s) address, or nothing to keep the
// page. Called with the window's label on a worker thread of the task
// runtime, in parallel with the window's creation, and may block (a keyring
// read); the windows' first loads wait for it as they wait for the start-up
// certificate exceptions, and no longer (the page loads after that).
using StartAddress = std::function<std::optional<std::string>(std::string_view label)>;

// An action that the running instance offers other processes on the session
// bus as "app.<name>" (the desktop's launcher menu, `gapplication action`).
// Activating it passes `menu_id` to the menu handler, as the menu item with
// that id does.
struct DesktopAction {
  std::string name;
  std::string menu_id;
};

enum class Launch : std::uint8_t {
  // This process is the application's one instance; also when there is no
  // session bus to register on.
  Primary,
  // Another process already is: it was asked to present its most recently
  // active window (or to open this launch's links), and this process should
  // end with status 0.
  HandedOver,
};

class App {
 public:
  virtual ~App() = default;
  virtual Application& handle() = 0;
  // Hands the main thread to the run loop; the process ends inside it.
  [[noreturn]] virtual void run() = 0;
};

class Builder {
 public:
  // Makes the per-run invoke key from the operating system's entropy source.
  static Result<Builder> with_defaults();

  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& judge_documents(DocumentJudge judge);
  // Where trusted certificates are kept; it must outlive the application.
  // Without one, a certificate the system does not trust is trusted only
  // until the application ends.
  Builder& certificate_exceptions(const CertificateExceptions& store);
  Builder& start_address(StartAddress chooser);
  // Without a handler, links are dropped.
  Builder& open_links(LinkHandler handler);

  // Opens the display and registers the application under `app_id` on the
  // session bus, offering `actions`. `links` (this launch's arguments) go to
  // the link handler: of this process once it runs, or of the running
  // instance, which is asked to open them instead of presenting a window.
  // The id also becomes the program name and
  // window class, which the desktop matches to its launcher entry. Call it
  // before starting anything that a second launch must not start again.
  // Fails only when the display cannot be opened.
  Result<Launch> single_instance(std::string_view app_id, std::vector<DesktopAction> actions,
                                 std::vector<std::string> links = {});

  // Prepares the run loop and the tray entry the configuration declares.
  Result<std::unique_ptr<App>> build(Context context) &&;

  struct Parts;
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

 private:
  explicit Builder(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace shell
