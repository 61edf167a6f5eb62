#pragma once
// The application's one instance on the session bus: a GtkApplication that
// owns the application id, takes activations and desktop actions from other
// processes and remembers which of the windows was active last. The windows
// themselves stay the shell's; none is added to the GtkApplication.
//
// Main thread only. Lives until the process ends.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "shell/builder.hpp"
#include "shell_backend/assembly.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

class GtkBackend;

class Instance final : public PlatformInstance {
 public:
  struct Claim {
    // After a hand-over it is still registered: keep it until the process
    // ends, which it should do at once.
    std::unique_ptr<Instance> instance;
    Launch launch = Launch::Primary;
  };

  // Registers `app_id` (GTK must be initialised). When another process holds
  // it, asks that one to activate and returns HandedOver once the request is
  // on the wire. Without a session bus, or when registering fails, this
  // process is the instance, unregistered (the failure goes to stderr).
  // With `links`, the running instance is asked to open them instead of
  // activating; when this process is the instance they wait for `attach`.
  static Claim claim(std::string_view app_id, std::vector<DesktopAction> actions,
                     std::vector<std::string> links);

  ~Instance() override;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // From now on activations and actions go to `app`; those that arrived
  // earlier (while starting, e.g. the action a launch over D-Bus was for) run
  // now, in order. Call once the menu handler is in place.
  void attach(GtkBackend& app);

  // Brings forward the open, visible window that was active last (the first
  // open one when none has been active yet) for a launch that carried
  // `activation`; with no such window, nothing.
  void present_recent_window(GtkBackend& app, const OutsideActivation& activation) const;

  // What another process (or this launch) asked for.
  struct Request {
    enum class Kind : std::uint8_t { Activate, Menu, Link };
    Kind kind = Kind::Activate;
    std::string text;  // the menu id or the link
    // The request's startup id, when it carried one.
    std::string activation;
  };

 private:
  Instance() = default;
  void deliver(Request request);
  void window_activated(GtkWindow* window);
  void window_gone(GtkWindow* window);

  friend struct InstanceCallbacks;
  struct ActionTarget;

  GObjectPtr<GtkApplication> application_;
  std::vector<std::unique_ptr<ActionTarget>> actions_;
  GtkBackend* app_ = nullptr;
  std::vector<Request> pending_;
  // Most recently active last; an entry goes when its window is finalised.
  std::vector<GtkWindow*> recent_;
  gulong focus_hook_ = 0;
  guint focus_signal_ = 0;
};

}  // namespace shell::gtk
