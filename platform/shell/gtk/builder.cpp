#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "gtk_app.hpp"
#include "shell/builder.hpp"

namespace shell {

struct Builder::Parts {
  gtk::AssemblyParts assembly;
};

namespace {

// 256 bits from the kernel's entropy source, as hex.
Result<std::string> make_invoke_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 0xf]);
  }
  return key;
}

// GTK on the default display; a second call returns at once.
Result<> open_display() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialise GTK: cannot open display ") + (display ? display : "(unset)"));
  }
  return {};
}

}  // namespace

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

Result<Launch> Builder::single_instance(std::string_view app_id, std::vector<DesktopAction> actions) {
  // Before GTK starts, so that it is the name on the windows (their class),
  // which the desktop matches to the launcher entry of the same id.
  const std::string id(app_id);
  g_set_prgname(id.c_str());
  if (auto display = open_display(); !display) return fail(display.error());
  gdk_set_program_class(id.c_str());
  gtk::Instance::Claim claim = gtk::Instance::claim(app_id, std::move(actions));
  // Kept also after a hand-over: the process ends with it still registered.
  parts_->assembly.instance = std::move(claim.instance);
  return claim.launch;
}

Result<std::unique_ptr<App>> Builder::build(Context context) && {
  if (auto display = open_display(); !display) return fail(display.error());
  auto app = std::make_unique<gtk::GtkShellApp>(std::move(parts_->assembly), std::move(context));
  if (auto prepared = app->prepare(); !prepared) return fail(prepared.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
