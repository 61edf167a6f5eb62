#pragma once
// GLib's main loop runs on the main thread, which owns every GTK and WebKit
// object; other threads reach it by posting. `post_to_main` always queues,
// also on the main thread itself: the work runs from the main loop after
// the caller has returned to it. This is only the way in; which thread is
// the main one the core alone knows (`CoreApp::on_main_thread`).

#include <chrono>
#include <functional>

#include "shell_backend/clock.hpp"

namespace shell::gtk {

// Queues `fn` on the main loop (default priority, first in first out); it
// is destroyed after it runs, or with its source if it never does. Any
// thread.
void post_to_main(std::function<void()> fn);

// A timeout source on the main loop that runs `fn` once after `delay`; the
// handle destroys the source (and `fn` with it). Main thread.
[[nodiscard]] Timer start_main_timer(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace shell::gtk
