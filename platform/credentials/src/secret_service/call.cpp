/*
 * Gives one operation a private main context, a cancellable and a deadline for as long as the
 * object lives. The deadline is a timer on that context, so it fires only while the context is
 * iterated, and it ends the operation through the cancellable.
 */
#include "call.hpp"

namespace credentials::secret_service {
namespace {

// The innermost Call on this thread. Each one saves its predecessor in `outer_` and restores it,
// so nested calls must end in reverse order, on the thread that began them.
thread_local Call* current_call = nullptr;

}  // namespace

Call::Call(std::chrono::milliseconds answer_timeout, std::chrono::milliseconds prompt_timeout)
    : answer_timeout_(answer_timeout),
      prompt_timeout_(prompt_timeout),
      context_(g_main_context_new()),
      cancellable_(qxglib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      outer_(current_call) {
  g_main_context_push_thread_default(context_.get());
  current_call = this;
  arm(answer_timeout_);
}

Call::~Call() {
  // Disarmed first, so that draining the context below cannot run the deadline.
  disarm();
  // Let libsecret and GDBus finish what they queued for us (unrefs, signal
  // deliveries, replies to cancelled calls) before the context goes away.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  current_call = outer_;
  g_main_context_pop_thread_default(context_.get());
}

Call* Call::current() noexcept { return current_call; }

bool on_default_context_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

bool Call::cancelled() const noexcept { return g_cancellable_is_cancelled(cancellable_.get()) != FALSE; }

void Call::prompt_shown() {
  prompting_ = true;
  arm(prompt_timeout_);
}

void Call::prompt_over() {
  prompting_ = false;
  arm(answer_timeout_);
}

gboolean Call::on_deadline(gpointer self) {
  auto* call = static_cast<Call*>(self);
  call->timed_out_ = true;
  // Both flags are set before the cancel, which runs connected handlers at once. `timer_` is
  // cleared because returning G_SOURCE_REMOVE destroys the source.
  call->timed_out_in_prompt_ = call->prompting_;
  call->timer_ = nullptr;
  g_cancellable_cancel(call->cancellable_.get());
  return G_SOURCE_REMOVE;
}

// Each arming starts a full new delay. With 3 s and 5 min, a prompt shown after 2 s gets the whole
// 5 min, and its end starts another 3 s. Once cancelled, no timer is set again.
void Call::arm(std::chrono::milliseconds delay) {
  disarm();
  if (cancelled()) return;
  const auto ms = delay.count() < 0 ? 0 : static_cast<guint>(delay.count());
  timer_ = g_timeout_source_new(ms);
  g_source_set_callback(timer_, &Call::on_deadline, this, nullptr);
  g_source_attach(timer_, context_.get());
  g_source_unref(timer_);  // the context holds it until it is destroyed
}

void Call::disarm() {
  if (timer_ == nullptr) return;
  g_source_destroy(timer_);
  timer_ = nullptr;
}

}  // namespace credentials::secret_service
