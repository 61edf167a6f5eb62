#include "startup.hpp"

#include <cstdlib>
#include <memory>
#include <thread>

#include "certificates/trusted_certificates.hpp"
#include "commands/command_bridge.hpp"
#include "config/app_config.hpp"
#include "context_thread.hpp"
#include "credentials/credential_store.hpp"
#include "links/link_opener.hpp"
#include "settings/settings_store.hpp"
#include "shell/builder.hpp"
#include "shell/panic.hpp"
#include "shell/shell_open.hpp"
#include "tray/tray_controller.hpp"
#include "windows/start_address.hpp"

namespace app {

void start(std::vector<std::string> links) {
  // The assembly with the shell's defaults (among them the invoke key).
  auto builder = shell::Builder::with_defaults();
  if (!builder) shell::panic(builder.error());

  builder->plugin(shell::shell_open_plugin());

  // One instance per session: a second launch hands over to the running one
  // before it connects to the keyring or shows a tray entry of its own.
  auto launch =
      builder->single_instance(config::APP_IDENTIFIER, tray::make_desktop_actions(), std::move(links));
  if (!launch) shell::panic("error while running application: " + launch.error());
  if (*launch == shell::Launch::HandedOver) std::exit(0);

  // The services below live as long as the process because the shell calls
  // into them until it ends; the store keeps its connection to the keyring.
  static const std::unique_ptr<credentials::CredentialStore> store = credentials::make_platform_store();
  // The connect page asks for the stored server as soon as it loads; the
  // connection to the credential store is made meanwhile, off the UI thread.
  std::thread([] { store->connect_ahead(); }).detach();
  static const settings::SettingsStore settings(*store, std::string(config::APP_IDENTIFIER));
  static const commands::CommandBridge bridge(settings);
  static const tray::TrayController tray(settings);
  static const certificates::TrustedCertificates trusted(settings);
  static const links::LinkOpener link_opener(settings, bridge.known_server());

  // The only command handler, the setup hook and the judge of pages.
  builder->invoke_handler(
      [](shell::Application& app, shell::Invocation call) { return bridge.dispatch_command(app, std::move(call)); });
  builder->setup([](shell::Application& app) { return tray.setup_tray(app); });
  builder->judge_documents([](shell::Application& app, std::string page_url, std::function<void(bool)> verdict) {
    bridge.judge_document(app, std::move(page_url), std::move(verdict));
  });
  builder->certificate_exceptions(trusted);
  // Links from outside (this launch's, later launches', the desktop's).
  builder->open_links([](shell::Application& app, std::string link, shell::OutsideActivation activation) {
    link_opener.open_link(app, std::move(link), std::move(activation));
  });
  // With a server stored, the main window opens its dashboard at once: the
  // stored URL is read while the window and its web process come up, and no
  // page of the application's own is loaded (and left) on the way.
  builder->start_address(
      [](std::string_view label) { return windows::start_address(settings, label); });

  // The compiled-in context, on its own thread.
  shell::Context context = build_context_on_thread(&config::make_context);

  // The application, then the run loop, which never returns.
  auto app = std::move(*builder).build(std::move(context));
  if (!app) shell::panic("error while running application: " + app.error());
  (*app)->run();
  // run() ends the process; the compiler cannot see through the virtual call.
  std::abort();
}

}  // namespace app
