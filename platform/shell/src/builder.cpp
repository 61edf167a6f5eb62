/*
 * Gathers an application's hooks, plugins and settings into one set of parts and turns them into
 * an App. with_defaults comes first and makes the invoke key, the chained setters follow in any
 * order, and build comes last. Plugins add up, while each other setter replaces its earlier value.
 */
#include "shell/builder.hpp"

#include "shell_backend/assembly.hpp"
#include "shell_core/core_entry.hpp"
#include "shell_core/random_hex.hpp"

namespace shell {

// Complete only in this file, which is why the move operations and the destructor are defaulted
// here: unique_ptr needs the full type to delete it.
struct Builder::Parts {
  AssemblyParts assembly;
};

Result<std::string> make_invoke_key() { return random_hex(32); }

// Only the first configured window counts; with no window or an empty title, the product name
// stands in.
std::string shown_name(const AppConfig& config) {
  if (!config.windows.empty() && !config.windows.front().title.empty()) return config.windows.front().title;
  return config.identity.product_name;
}

Builder::Builder(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Result<Builder> Builder::with_defaults() {
  auto key = make_invoke_key();
  if (!key) return fail(key.error());
  auto parts = std::make_unique<Parts>();
  parts->assembly.invoke_key = std::move(*key);
  return Builder(std::move(parts));
}

// Order matters: route_call asks the first plugin whose name matches.
Builder& Builder::plugin(Plugin plugin) {
  parts_->assembly.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->assembly.handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->assembly.setup = std::move(hook);
  return *this;
}

Builder& Builder::judge_documents(DocumentJudge judge) {
  parts_->assembly.judge = std::move(judge);
  return *this;
}

// Only the address is kept, so the store must outlive every use of the parts.
Builder& Builder::certificate_exceptions(const CertificateExceptions& store) {
  parts_->assembly.certificates = &store;
  return *this;
}

Builder& Builder::start_address(StartAddress chooser) {
  parts_->assembly.start_address = std::move(chooser);
  return *this;
}

Builder& Builder::open_links(LinkHandler handler) {
  parts_->assembly.links = std::move(handler);
  return *this;
}

// Works on the parts in place, so it belongs before build, which moves them away.
Result<Launch> Builder::single_instance(std::string_view app_id, std::vector<DesktopAction> actions,
                                        std::vector<std::string> links) {
  return claim_platform_instance(parts_->assembly, app_id, std::move(actions), std::move(links));
}

// Callable only on an rvalue, because the parts are moved out and the builder is spent afterwards.
Result<std::unique_ptr<App>> Builder::build(Context context) && {
  return make_core_app(std::move(parts_->assembly), std::move(context), make_platform_backend);
}

}  // namespace shell
