// Unlock prompts. libsecret's own prompt runner (secret_prompt_perform) is
// not used: when its cancellable fires it asks the service to dismiss the
// prompt and, once the service has agreed, returns a null error from its
// task (the "g_task_return_error: assertion 'error != NULL' failed" critical
// of libsecret 0.20) and never completes, so a call whose deadline passed
// during a prompt waited for ever. The runner here completes the call at its
// deadline, asks the service to dismiss the prompt without waiting for it,
// and moves the deadline only for a prompt that is in front of the user.
//
// In front of the user: the service has taken the prompt (its Prompt method
// answered), and it is the only prompt of this process. The desktop's
// prompter shows one prompt at a time, so a second prompt of ours would only
// wait unseen behind the first (and gnome-keyring takes the first one down
// with it when the second is dismissed). A call that needs a prompt while
// another one is up therefore gets none: its unlock fails at once, and a
// read gives nothing, a write its error, well within the answer time-out.

#include <atomic>
#include <memory>
#include <string>

#include "call.hpp"

namespace credentials::secret_service {
namespace {

constexpr const char* PROMPT_INTERFACE = "org.freedesktop.Secret.Prompt";

// Set while a prompt of this process is asked for or in front of the user.
std::atomic<bool> prompt_up{false};

using VariantTypePtr = qxglib::GUniquePtr<GVariantType>;
using VariantPtr = qxglib::GUniquePtr<GVariant>;

// One prompt being run; the data of its GTask, which every pending callback
// holds a reference to.
struct PromptRun {
  Call* call = nullptr;  // the store's call on this thread; outlives the run
  qxglib::GObjectPtr<GDBusConnection> connection;
  std::string owner;  // the service's unique bus name
  std::string path;   // the prompt object
  VariantTypePtr return_type;
  GCancellable* deadline = nullptr;                // the call's (it outlives the run); fires at its deadline
  qxglib::GObjectPtr<GCancellable> prompt_method;  // ends our Prompt method call
  guint completed_subscription = 0;
  guint owner_watch = 0;
  gulong deadline_handler = 0;
  bool holds_slot = false;  // this run set prompt_up
  bool done = false;
};

GTask* as_task(gpointer object) { return static_cast<GTask*>(object); }
PromptRun& run_of(GTask* task) { return *static_cast<PromptRun*>(g_task_get_task_data(task)); }

gpointer task_ref(GTask* task) { return g_object_ref(task); }
void task_unref(gpointer task) { g_object_unref(task); }

// Stops listening, gives up the prompt slot and hands the outcome to libsecret: the
// prompt's value or an error.
void finish(GTask* task, VariantPtr result, GError* error) {
  PromptRun& run = run_of(task);
  if (run.done) {
    if (error != nullptr) g_error_free(error);
    return;
  }
  run.done = true;
  if (run.completed_subscription != 0)
    g_dbus_connection_signal_unsubscribe(run.connection.get(), run.completed_subscription);
  run.completed_subscription = 0;
  if (run.owner_watch != 0) g_bus_unwatch_name(run.owner_watch);
  run.owner_watch = 0;
  g_cancellable_cancel(run.prompt_method.get());
  // Never from inside the cancellable's own handler (that deadlocks): once it
  // has fired, its handler keeps its task reference until the call ends.
  if (run.deadline_handler != 0 && g_cancellable_is_cancelled(run.deadline) == FALSE)
    g_cancellable_disconnect(run.deadline, run.deadline_handler);
  run.deadline_handler = 0;
  if (run.holds_slot) prompt_up.store(false);
  run.holds_slot = false;
  if (run.call != nullptr && run.call->prompting()) run.call->prompt_over();

  if (error != nullptr) {
    g_task_return_error(task, error);
  } else {
    g_task_return_pointer(task, result.release(),
                          [](gpointer value) { g_variant_unref(static_cast<GVariant*>(value)); });
  }
}

// The prompt's value goes to libsecret as the service sent it, dismissed or
// not (its callers read it either way); one that is missing or of another
// type than asked for becomes an error, never a null result.
void on_completed(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                  const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters, gpointer data) {
  GTask* task = as_task(data);
  PromptRun& run = run_of(task);
  VariantPtr value;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")) != FALSE) {
    gboolean dismissed = FALSE;
    GVariant* raw = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &raw);
    value.reset(raw);
  }
  if (!value || (run.return_type && g_variant_is_of_type(value.get(), run.return_type.get()) == FALSE)) {
    finish(
        task, nullptr,
        g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE, "The unlock prompt gave no usable result"));
    return;
  }
  finish(task, std::move(value), nullptr);
}

void on_service_vanished(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer data) {
  finish(as_task(data), nullptr,
         g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                             "The secret service went away during the unlock prompt"));
}

void on_deadline(GCancellable* /*cancellable*/, gpointer data) {
  GTask* task = as_task(data);
  PromptRun& run = run_of(task);
  if (run.done) return;
  // Take the prompt off the screen; nothing waits for the answer.
  g_dbus_connection_call(run.connection.get(), run.owner.c_str(), run.path.c_str(), PROMPT_INTERFACE, "Dismiss",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr, nullptr);
  // Out of the process before it may end (a local write, no round trip):
  // the service leaves a prompt up when the one who asked for it is gone.
  g_dbus_connection_flush_sync(run.connection.get(), nullptr, nullptr);
  finish(task, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled"));
}

void on_prompt_taken(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = as_task(data);
  PromptRun& run = run_of(task);
  qxglib::GErrorPtr error;
  VariantPtr reply(
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, qxglib::GErrorOut(error)));
  if (!run.done) {
    if (error) {
      finish(task, nullptr, error.release());
    } else if (run.call != nullptr) {
      run.call->prompt_shown();
    }
  }
  g_object_unref(task);
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(self, nullptr, callback, user_data);
  g_task_set_check_cancellable(task, FALSE);
  auto* run = new PromptRun;
  g_task_set_task_data(task, run, [](gpointer data) { delete static_cast<PromptRun*>(data); });

  auto* proxy = reinterpret_cast<GDBusProxy*>(prompt);
  run->call = Call::current();
  run->connection = qxglib::GObjectPtr<GDBusConnection>::retain(g_dbus_proxy_get_connection(proxy));
  run->path = g_dbus_proxy_get_object_path(proxy);
  if (return_type != nullptr) run->return_type.reset(g_variant_type_copy(return_type));
  run->prompt_method = qxglib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  if (cancellable == nullptr && run->call != nullptr) cancellable = run->call->cancellable();
  run->deadline = cancellable;

  if (prompt_up.exchange(true)) {
    finish(task, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_BUSY, "Another unlock prompt is up"));
    g_object_unref(task);
    return;
  }
  run->holds_slot = true;
  const qxglib::GCharPtr owner(g_dbus_proxy_get_name_owner(proxy));
  if (!owner) {
    finish(task, nullptr,
           g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "The secret service is not running"));
    g_object_unref(task);
    return;
  }
  run->owner = owner.get();

  run->completed_subscription = g_dbus_connection_signal_subscribe(
      run->connection.get(), run->owner.c_str(), PROMPT_INTERFACE, "Completed", run->path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_completed, task_ref(task), &task_unref);
  run->owner_watch =
      g_bus_watch_name_on_connection(run->connection.get(), run->owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                     &on_service_vanished, task_ref(task), &task_unref);
  if (run->deadline != nullptr) {
    // Runs at once when the deadline has already passed.
    run->deadline_handler = g_cancellable_connect(run->deadline, G_CALLBACK(&on_deadline), task_ref(task), &task_unref);
  }
  if (!run->done) {
    g_dbus_connection_call(run->connection.get(), run->owner.c_str(), run->path.c_str(), PROMPT_INTERFACE, "Prompt",
                           g_variant_new("(s)", ""), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           run->prompt_method.get(), &on_prompt_taken, task_ref(task));
  }
  g_object_unref(task);
}

GVariant* prompt_finish(SecretService* /*self*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

struct PromptingService {
  SecretService parent;
};

struct PromptingServiceClass {
  SecretServiceClass parent_class;
};

void prompting_service_class_init(gpointer klass, gpointer /*data*/) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_async = &prompt_async;
  service_class->prompt_finish = &prompt_finish;
}

}  // namespace

GType prompting_service_type() {
  static const GType type = g_type_register_static_simple(secret_service_get_type(), "QxPromptingSecretService",
                                                          sizeof(PromptingServiceClass), &prompting_service_class_init,
                                                          sizeof(PromptingService), nullptr, GTypeFlags{});
  return type;
}

}  // namespace credentials::secret_service
