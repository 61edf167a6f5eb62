// Messages of this file: G_MESSAGES_DEBUG=qx-shell (or all).
#define G_LOG_DOMAIN "qx-shell"

#include "rendering_probe.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace shell::gtk {
namespace {

constexpr const char* DRI_FOLDER = "/dev/dri";

// The kernel's DRM_IOCTL_VERSION (include/uapi/drm/drm.h), declared here so
// that the build needs no DRM headers.
struct DrmVersion {
  // Field order and types have to stay as the kernel lays them out, since the ioctl reads and
  // writes this struct by offset.
  int version_major;
  int version_minor;
  int version_patchlevel;
  // Going in, the room in `name`; coming back, the full length of the driver's name, even when
  // that is more than was copied.
  std::size_t name_len;
  char* name;
  std::size_t date_len;
  char* date;
  std::size_t desc_len;
  char* desc;
};
// The struct's size is encoded in the request number, so a changed field would also make it a
// different request.
constexpr unsigned long DRM_IOCTL_VERSION = _IOWR('d', 0x00, DrmVersion);

struct CloseDir {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Closes the descriptor on every return path of open_node; -1 means there is nothing to close. A
// copy would close it twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::vector<std::string> SystemRenderingProbe::render_nodes() const {
  std::vector<std::string> names;
  std::unique_ptr<DIR, CloseDir> dir(opendir(DRI_FOLDER));
  // A folder that cannot be opened gives the same empty list as one without render nodes.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    // Compares the first seven characters: "renderD128" is listed, "card0" is not.
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) names.emplace_back(entry->d_name);
  }
  return names;
}

Result<std::string> SystemRenderingProbe::open_node(std::string_view name) const {
  // Through the folder's descriptor, so the node is the one listed.
  std::unique_ptr<DIR, CloseDir> dir(opendir(DRI_FOLDER));
  if (!dir) return fail(std::string(DRI_FOLDER) + ": " + std::strerror(errno));
  Fd node{openat(dirfd(dir.get()), std::string(name).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY)};
  if (node.fd < 0) return fail(std::strerror(errno));
  char driver[64] = {};
  // The zeroed date and desc lengths ask the kernel for neither text.
  DrmVersion version{};
  version.name = driver;
  // One byte is held back so the buffer keeps a terminating zero.
  version.name_len = sizeof driver - 1;
  // A node that does not answer is taken as it is: the engine decides.
  if (ioctl(node.fd, DRM_IOCTL_VERSION, &version) != 0) return std::string();
  // Capped because the reported length can exceed the buffer: for a 70-character name this returns
  // the 63 that were copied.
  return std::string(driver, std::min(version.name_len, sizeof driver - 1));
}

std::optional<std::string> SystemRenderingProbe::environment(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  // A variable set to nothing gives an empty string, which differs from one that is unset.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

RenderingChoice probe_rendering() {
  const RenderingChoice choice = choose_rendering(SystemRenderingProbe{});
  g_debug("rendering: %s, %s", choice.acceleration == Acceleration::Never ? "accelerated compositing off"
                                                                           : "the engine's default acceleration",
          choice.reason.c_str());
  return choice;
}

void apply_rendering(WebKitSettings* settings, Acceleration acceleration) {
  if (acceleration == Acceleration::Never)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

namespace {
constexpr const char* ENGINE_COMPOSITING_OFF = "WEBKIT_DISABLE_COMPOSITING_MODE";
// Set by us (not by the user, whose own setting children keep).
bool compositing_off_set = false;
}  // namespace

Acceleration process_rendering() {
  // The static's initialiser runs once, so later calls return the stored choice and leave the
  // environment alone.
  static const Acceleration acceleration = [] {
    const Acceleration chosen = probe_rendering().acceleration;
    // A value already present stays, and the flag stays false, so clean_launch_environment lets
    // children inherit it.
    if (chosen == Acceleration::Never && !g_getenv(ENGINE_COMPOSITING_OFF)) {
      g_setenv(ENGINE_COMPOSITING_OFF, "1", TRUE);
      compositing_off_set = true;
    }
    return chosen;
  }();
  return acceleration;
}

// Changes only what the launched program receives; this process keeps its variable. A null context
// is ignored.
void clean_launch_environment(GAppLaunchContext* context) {
  if (compositing_off_set && context) g_app_launch_context_unsetenv(context, ENGINE_COMPOSITING_OFF);
}

}  // namespace shell::gtk
