#include "shell_core/core_entry.hpp"

#include <utility>

#include "shell_core/core_app.hpp"

namespace shell {

namespace {

// The core with the backend it drives; members end in reverse order, so the
// backend outlives the core.
class OwningApp final : public App {
 public:
  OwningApp(std::unique_ptr<Backend> backend, AssemblyParts parts, Context context)
      : backend_(std::move(backend)), core_(std::move(parts), std::move(context), *backend_) {}
  Result<> prepare() { return backend_->prepare(); }
  Application& handle() override { return core_; }
  [[noreturn]] void run() override { core_.run(); }

 private:
  std::unique_ptr<Backend> backend_;
  CoreApp core_;
};

}  // namespace

Result<std::unique_ptr<App>> make_core_app(AssemblyParts parts, Context context, const BackendFactory& make_backend) {
  auto backend = make_backend(parts, context.config);
  if (!backend) return fail(backend.error());
  auto app = std::make_unique<OwningApp>(std::move(*backend), std::move(parts), std::move(context));
  if (auto prepared = app->prepare(); !prepared) return fail(prepared.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
