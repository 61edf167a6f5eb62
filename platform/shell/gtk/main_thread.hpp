#pragma once
// The main thread owns every GTK and WebKit object. Other threads reach it
// only by posting; `run_on_main` lets a worker wait for a result, and runs
// the work at once when called on the main thread, so the main thread never
// waits for itself or for a worker.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell::gtk {

void mark_main_thread();
[[nodiscard]] bool is_main_thread();

// Queues `fn` on the main loop; it is destroyed even if it never runs.
void post_to_main(std::function<void()> fn);

template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (is_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace shell::gtk
