#define G_LOG_DOMAIN "qx-shell"
// What every window shares: the start gate of the first loads, the retry
// once the network is back, and each window's part with its watches.
#include "page_recovery.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "engine_errors.hpp"
#include "load_progress.hpp"
#include "main_loop.hpp"
#include "recovery_window.hpp"

namespace shell::gtk {
namespace {

const char* const STATE_KEY = "qx-page-recovery";

}  // namespace

void PageRecovery::Shared::load_released() {
  for (auto& released : gate.take_released()) {
    auto state = released.window.lock();
    if (!state) continue;
    if (released.chosen) state->last_address = released.address;
    state->load(released.address);
  }
}

void PageRecovery::Shared::network_settled() {
  for (const auto& weak : windows) {
    auto state = weak.lock();
    if (state && state->tokens.showing() == Failure::Load) {
      state->tokens.clear();
      state->load(state->failing_uri);
    }
  }
}

// ---- PageRecovery ----------------------------------------------------------------

PageRecovery::PageRecovery(WebKitWebContext* context, const CertificateExceptions* store, Spawn spawn)
    : shared_(std::make_shared<Shared>()) {
  shared_->context = context;
  shared_->store = store;
  shared_->spawn = std::move(spawn);
  shared_->monitor = g_network_monitor_get_default();
  struct Watch {
    std::weak_ptr<Shared> shared;
  };
  shared_->network_handler = g_signal_connect_data(
      shared_->monitor, "network-changed",
      G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
        auto shared = static_cast<Watch*>(data)->shared.lock();
        if (!shared || !available || shared->network_timer) return;
        auto* again = new std::weak_ptr<Shared>(shared);
        shared->network_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(NETWORK_SETTLE.count()),
            [](gpointer weak) -> gboolean {
              if (auto s = static_cast<std::weak_ptr<Shared>*>(weak)->lock()) {
                s->network_timer = 0;
                s->network_settled();
              }
              return G_SOURCE_REMOVE;
            },
            again, [](gpointer weak) { delete static_cast<std::weak_ptr<Shared>*>(weak); });
      }),
      new Watch{shared_}, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
}

PageRecovery::~PageRecovery() {
  if (shared_->network_handler) g_signal_handler_disconnect(shared_->monitor, shared_->network_handler);
  if (shared_->network_timer) g_source_remove(shared_->network_timer);
  shared_->network_timer = 0;
}

void PageRecovery::start(StartAddress chooser, std::vector<std::string> labels) {
  if (!chooser) labels.clear();
  shared_->gate.expect((shared_->store ? 1 : 0) + static_cast<int>(labels.size()));
  if (shared_->gate.reads_are_over()) {
    shared_->load_released();
    return;
  }
  std::weak_ptr<Shared> weak = shared_;
  // Each read posts its answer; the last one lets the windows load.
  if (const CertificateExceptions* store = shared_->store) {
    shared_->spawn([store, weak] {
      auto exceptions = store->at_start();
      post_to_main([weak, exceptions = std::move(exceptions)] {
        auto shared = weak.lock();
        if (!shared) return;
        for (const auto& [host, pem] : exceptions) {
          if (auto certificate = certificate_from_pem(pem)) shared->allow(host, certificate.get());
        }
        shared->gate.exceptions_read();
        shared->load_released();
      });
    });
  }
  auto shared_chooser = std::make_shared<StartAddress>(std::move(chooser));
  for (std::string& label : labels) {
    shared_->spawn([shared_chooser, weak, label = std::move(label)] {
      auto address = (*shared_chooser)(label);
      post_to_main([weak, label, address = std::move(address)] {
        auto shared = weak.lock();
        if (!shared) return;
        shared->gate.address_read(label, std::move(address));
        shared->load_released();
      });
    });
  }
  // A keyring that does not answer must not keep the windows blank.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(START_WAIT.count()),
      [](gpointer data) -> gboolean {
        if (auto shared = static_cast<std::weak_ptr<Shared>*>(data)->lock()) {
          shared->gate.reads_over();
          shared->load_released();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Shared>(shared_), [](gpointer data) { delete static_cast<std::weak_ptr<Shared>*>(data); });
}

void PageRecovery::sandbox_checked() {
  shared_->gate.sandbox_checked();
  shared_->load_released();
}

void PageRecovery::attach(GtkWindow* window, WebKitWebView* view, std::string_view label, std::string uri) {
  auto state = std::make_shared<WindowState>();
  state->shared = shared_;
  state->window = window;
  state->view = view;
  state->label = std::string(label);
  WindowState* raw = state.get();
  state->bar = make_unresponsive_bar([raw](BarChoice choice) { raw->bar_choice(choice); });

  const LoadProgress progress = make_load_progress(GTK_WIDGET(view));
  state->progress = progress.bar;

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), state->bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), progress.overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  // The load's own steps first: the failure and certificate handlers take
  // a failed load from there.
  watch_loads(*state);
  watch_failures(state);
  watch_certificates(*state);
  watch_web_process(*state);
  // The state lives exactly as long as the view; late answers hold weak
  // references only.
  g_object_set_data_full(G_OBJECT(view), STATE_KEY, new std::shared_ptr<WindowState>(state),
                         [](gpointer held) { delete static_cast<std::shared_ptr<WindowState>*>(held); });

  std::erase_if(shared_->windows, [](const std::weak_ptr<WindowState>& w) { return w.expired(); });
  shared_->windows.push_back(state);
  state->last_address = uri;
  // A view that WebKit made for a page's window.open loads by itself.
  if (auto now = shared_->gate.first_load(state, state->label, std::move(uri))) state->load(*now);
}

void PageRecovery::presented_from_outside(GtkWindow* window) {
  for (const std::weak_ptr<WindowState>& weak : shared_->windows)
    if (auto state = weak.lock(); state && state->window == window)
      state->tokens.presented_from_outside(gtk_window_is_active(window) != FALSE);
}

}  // namespace shell::gtk
