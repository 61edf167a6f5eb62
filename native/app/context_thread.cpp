#include "context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "shell/panic.hpp"
#include "threads/current_thread.hpp"

namespace app {
namespace {

struct Job {
  std::function<shell::Context()> build;
  std::optional<shell::Context> result;
};

void* run_job(void* data) {
  threads::set_current_thread_name("qx-context");
  auto* job = static_cast<Job*>(data);
  job->result = job->build();
  return nullptr;
}

}  // namespace

shell::Context build_context_on_thread(std::function<shell::Context()> build, std::size_t stack_size) {
  Job job{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace app
