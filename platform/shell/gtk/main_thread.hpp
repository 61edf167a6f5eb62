#pragma once
// The main thread owns every GTK and WebKit object. Other threads reach it
// by posting. `post_to_main` always queues, also on the main thread itself:
// the work runs from the main loop after the caller has returned to it.
// `run_on_main` lets a worker wait for a result; on the main thread it runs
// the work at once, so the main thread never waits for itself;
// `run_or_post_to_main` is the same without the wait.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell::gtk {

void mark_main_thread();
[[nodiscard]] bool is_main_thread();

// Queues `fn` on the main loop (default priority, first in first out); it
// is destroyed after it runs, or with its source if it never does.
void post_to_main(std::function<void()> fn);

// Runs `fn` at once when called on the main thread, else posts it; never
// waits. For answers that must go out before work the caller has queued.
void run_or_post_to_main(std::function<void()> fn);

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
