#pragma once
// Windows brought forward for a request from another process (a link, a
// later launch): the request's startup-notification id goes to the window
// manager with the window, whose focus-stealing prevention then decides;
// without one the window is only marked urgent. The rule is the core's
// (outside_activation.hpp). Main thread only.

#include <gtk/gtk.h>

#include <string>

#include "shell/application.hpp"

namespace shell::gtk {

// The startup id of the request GApplication is handing over now (it gives
// it to GDK while it emits "open" and "activate"); empty when it carried
// none, or where the display keeps none.
[[nodiscard]] std::string request_activation_token();

// Before a new window opened for a request from outside is first shown:
// it takes the focus only as the activation lets it.
void prepare_outside_window(GtkWindow* window, const std::string& label, const OutsideActivation& activation);

// Brings an open window forward for a request from outside.
void present_for_outside(GtkWindow* window, const std::string& label, const OutsideActivation& activation);

}  // namespace shell::gtk
