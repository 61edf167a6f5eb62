#include "main_loop.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace shell::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  // Always a source on the default context, never a call in place (as
  // g_main_context_invoke would make on the main thread): the poster's own
  // work, such as answering the current call, finishes first.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

Timer start_main_timer(std::chrono::milliseconds delay, std::function<void()> fn) {
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy);
  g_source_attach(source, nullptr);
  // GLib holds the source while it dispatches it, so the work may let go of
  // its own handle; destroying a source that has run already does nothing.
  return Timer([source] {
    g_source_destroy(source);
    g_source_unref(source);
  });
}

}  // namespace shell::gtk
