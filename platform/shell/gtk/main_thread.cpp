#include "main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace shell::gtk {
namespace {

std::atomic<std::thread::id> main_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // Always queued, also from the main thread itself: the caller (a signal
  // handler, say) finishes before the function runs.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, heap, destroy);
}

}  // namespace shell::gtk
