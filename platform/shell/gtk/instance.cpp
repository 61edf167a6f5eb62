#include "instance.hpp"

#include <algorithm>
#include <cstdio>

#include "gtk_backend.hpp"
#include "outside_present.hpp"
#include "session_bus.hpp"

namespace shell::gtk {

struct Instance::ActionTarget {
  Instance* self;
  std::string menu_id;
};

struct InstanceCallbacks {
  static void on_activate(GApplication*, gpointer data) {
    static_cast<Instance*>(data)->deliver(
        Instance::Request{Instance::Request::Kind::Activate, {}, request_activation_token()});
  }

  // Links from later launches and from the desktop. The URIs arrive as
  // GFiles; one of a scheme GIO does not know keeps its text as given.
  static void on_open(GApplication*, gpointer files, gint n_files, gchar*, gpointer data) {
    auto** list = static_cast<GFile**>(files);
    // The request's own activation: only while it is being emitted.
    const std::string token = request_activation_token();
    for (gint i = 0; i < n_files; ++i) {
      GCharPtr uri(g_file_get_uri(list[i]));
      static_cast<Instance*>(data)->deliver(
          Instance::Request{Instance::Request::Kind::Link, uri ? std::string(uri.get()) : std::string(), token});
    }
  }

  static void on_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* target = static_cast<Instance::ActionTarget*>(data);
    target->self->deliver(Instance::Request{Instance::Request::Kind::Menu, target->menu_id, {}});
  }

  // Every widget's focus-in passes here; only toplevel windows count.
  static gboolean on_focus_in(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
    if (n_values == 0 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
    GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(object) && gtk_window_get_window_type(GTK_WINDOW(object)) == GTK_WINDOW_TOPLEVEL)
      static_cast<Instance*>(data)->window_activated(GTK_WINDOW(object));
    return TRUE;
  }

  static void on_window_finalized(gpointer data, GObject* window) {
    static_cast<Instance*>(data)->window_gone(reinterpret_cast<GtkWindow*>(window));
  }
};

Instance::Claim Instance::claim(std::string_view app_id, std::vector<DesktopAction> actions,
                                std::vector<std::string> links) {
  std::unique_ptr<Instance> self(new Instance());
  // This launch's own links, for when this process is the instance, with the
  // startup id it was started with.
  const std::string own_token = request_activation_token();
  for (std::string& link : links) self->pending_.push_back(Request{Request::Kind::Link, link, own_token});
  const std::string id(app_id);
  if (!g_application_id_is_valid(id.c_str())) {
    std::fprintf(stderr, "qx-shell: `%s` is not a valid application id; running unregistered\n", id.c_str());
    return Claim{std::move(self), Launch::Primary};
  }
  self->application_ =
      GObjectPtr<GtkApplication>::adopt(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN));
  GApplication* application = G_APPLICATION(self->application_.get());

  for (DesktopAction& action : actions) {
    auto target = std::make_unique<ActionTarget>(ActionTarget{self.get(), std::move(action.menu_id)});
    GSimpleAction* simple = g_simple_action_new(action.name.c_str(), nullptr);
    g_signal_connect(simple, "activate", G_CALLBACK(InstanceCallbacks::on_action), target.get());
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(simple));
    g_object_unref(simple);
    self->actions_.push_back(std::move(target));
  }
  g_signal_connect(application, "activate", G_CALLBACK(InstanceCallbacks::on_activate), self.get());
  g_signal_connect(application, "open", G_CALLBACK(InstanceCallbacks::on_open), self.get());

  // Without a session bus GApplication registers as a local, non-unique
  // instance; an error here is a bus that refused the name.
  GErrorPtr error;
  if (!g_application_register(application, nullptr, GErrorOut(error))) {
    std::fprintf(stderr, "qx-shell: cannot register `%s` on the session bus (%s); running unregistered\n",
                 id.c_str(), error_text(error).c_str());
    self->application_ = {};
    return Claim{std::move(self), Launch::Primary};
  }

  if (g_application_get_is_remote(application)) {
    // The activation (or the request to open the links) carries this
    // launch's startup id, so the running instance may take the focus for it.
    if (links.empty()) {
      g_application_activate(application);
    } else {
      std::vector<GFile*> files;
      for (const std::string& link : links) files.push_back(g_file_new_for_uri(link.c_str()));
      g_application_open(application, files.data(), static_cast<gint>(files.size()), "");
      for (GFile* file : files) g_object_unref(file);
    }
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return Claim{std::move(self), Launch::HandedOver};
  }

  // The session bus may go away (a message it would not take, the bus
  // restarting): that must not end the application, whose windows do not
  // need it.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) keep_on_bus_loss(bus);

  self->focus_signal_ = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
  self->focus_hook_ =
      g_signal_add_emission_hook(self->focus_signal_, 0, &InstanceCallbacks::on_focus_in, self.get(), nullptr);
  return Claim{std::move(self), Launch::Primary};
}

Instance::~Instance() {
  if (focus_hook_) g_signal_remove_emission_hook(focus_signal_, focus_hook_);
  for (GtkWindow* window : recent_) g_object_weak_unref(G_OBJECT(window), &InstanceCallbacks::on_window_finalized, this);
}

void Instance::attach(GtkBackend& app) {
  app_ = &app;
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& request : waiting) deliver(std::move(request));
}

void Instance::deliver(Request request) {
  if (app_ == nullptr) {
    pending_.push_back(std::move(request));
    return;
  }
  switch (request.kind) {
    case Request::Kind::Activate:
      present_recent_window(*app_, OutsideActivation{std::move(request.activation)});
      break;
    case Request::Kind::Menu:
      app_->dispatch_menu_event(request.text);
      break;
    case Request::Kind::Link:
      app_->dispatch_link(std::move(request.text), std::move(request.activation));
      break;
  }
}

void Instance::present_recent_window(GtkBackend& app, const OutsideActivation& activation) const {
  std::vector<std::pair<GtkWindow*, std::string>> open;
  for (const std::string& label : app.labels()) {
    const GtkBackend::Window* window = app.find(label);
    if (window == nullptr) continue;
    GtkWindow* toplevel = GtkBackend::toplevel(*window);
    // A hidden window stays hidden: presenting is not showing.
    if (gtk_widget_get_visible(GTK_WIDGET(toplevel))) open.emplace_back(toplevel, label);
  }
  // Nothing on show (a tray keeps the application running): the application
  // decides which window to bring.
  if (open.empty()) {
    app.dispatch_menu_event(REOPEN_EVENT_ID);
    return;
  }
  const std::string* chosen = &open.front().second;
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
    const auto found = std::ranges::find(open, *it, &std::pair<GtkWindow*, std::string>::first);
    if (found != open.end()) {
      chosen = &found->second;
      break;
    }
  }
  // Another launch is input from outside: the window manager judges its
  // activation.
  app.present_for_outside(*chosen, activation);
}

void Instance::window_activated(GtkWindow* window) {
  if (auto it = std::ranges::find(recent_, window); it != recent_.end()) {
    std::rotate(it, it + 1, recent_.end());
    return;
  }
  g_object_weak_ref(G_OBJECT(window), &InstanceCallbacks::on_window_finalized, this);
  recent_.push_back(window);
}

void Instance::window_gone(GtkWindow* window) { std::erase(recent_, window); }

}  // namespace shell::gtk
