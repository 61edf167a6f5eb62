#pragma once
// One call of the store: a private main context pushed as the thread's
// default for the call, a cancellable and a deadline timer. libsecret's
// asynchronous calls are started with that context current, so their
// callbacks can only run while this thread iterates it; each step waits for
// its own callback before the next starts, which keeps the stack-held state
// of a step alive for as long as libsecret may touch it.
//
// The deadline is the service's answer time-out, except while an unlock
// prompt of this call is on screen: then it is the prompt time-out, the time
// the user has to answer.

#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <utility>

#include "qxglib/handles.hpp"

namespace credentials::secret_service {

using MainContextPtr = qxglib::GUniquePtr<GMainContext>;

class Call {
 public:
  Call(std::chrono::milliseconds answer_timeout, std::chrono::milliseconds prompt_timeout);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The call this thread is running, if any. libsecret calls back into the
  // service on the thread that iterates the call's context.
  [[nodiscard]] static Call* current() noexcept;

  [[nodiscard]] GMainContext* context() const noexcept { return context_.get(); }
  [[nodiscard]] GCancellable* cancellable() const noexcept { return cancellable_.get(); }
  [[nodiscard]] bool cancelled() const noexcept;
  [[nodiscard]] bool timed_out() const noexcept { return timed_out_; }
  [[nodiscard]] bool timed_out_in_prompt() const noexcept { return timed_out_in_prompt_; }

  // A step met an error that says the connection is no longer any good.
  void connection_went_stale() noexcept { stale_ = true; }
  [[nodiscard]] bool met_stale_connection() const noexcept { return stale_; }
  void forget_stale_connection() noexcept { stale_ = false; }

  // Starts one asynchronous step with `start(callback, data)` and iterates
  // the context until its callback has run. Always ends: the deadline
  // cancels the step, and every step completes promptly once cancelled.
  template <typename Start>
  qxglib::GObjectPtr<GAsyncResult> run(Start&& start) {
    Pending pending;
    std::forward<Start>(start)(&Pending::on_ready, &pending);
    while (!pending.result) g_main_context_iteration(context_.get(), TRUE);
    return std::move(pending.result);
  }

  // A prompt of this call is in front of the user (prompt_shown) or no
  // longer (prompt_over); the deadline follows.
  void prompt_shown();
  void prompt_over();
  [[nodiscard]] bool prompting() const noexcept { return prompting_; }

 private:
  struct Pending {
    qxglib::GObjectPtr<GAsyncResult> result;
    static void on_ready(GObject* /*source*/, GAsyncResult* result, gpointer self) {
      static_cast<Pending*>(self)->result = qxglib::GObjectPtr<GAsyncResult>::retain(result);
    }
  };

  static gboolean on_deadline(gpointer self);
  void arm(std::chrono::milliseconds delay);
  void disarm();

  std::chrono::milliseconds answer_timeout_;
  std::chrono::milliseconds prompt_timeout_;
  MainContextPtr context_;
  qxglib::GObjectPtr<GCancellable> cancellable_;
  Call* outer_;
  GSource* timer_ = nullptr;  // owned by context_ while attached
  bool prompting_ = false;
  bool timed_out_ = false;
  bool timed_out_in_prompt_ = false;
  bool stale_ = false;
};

// Whether the calling thread runs the default main context: the UI thread,
// which never waits for another thread's D-Bus traffic.
[[nodiscard]] bool on_default_context_thread();

// The SecretService type the store opens: it runs unlock prompts itself (see
// prompt.cpp) and tells the call on the calling thread about them.
[[nodiscard]] GType prompting_service_type();

}  // namespace credentials::secret_service
