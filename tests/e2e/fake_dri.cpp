// Preloaded into the application by the rendering tests (LD_PRELOAD): the
// folder of DRI nodes the application lists, /dev/dri, becomes the folder
// named by QX_TEST_DRI_DIR, so a test can offer a render node (any file it
// can open) or none. The application itself has no such switch. Both
// variables are taken out of the environment at load, so the processes the
// application starts (WebKit's, bubblewrap) run without the shim.

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string& fake_folder() {
  static std::string folder;
  return folder;
}

__attribute__((constructor)) void take_environment() {
  if (const char* folder = std::getenv("QX_TEST_DRI_DIR")) fake_folder() = folder;
  unsetenv("QX_TEST_DRI_DIR");
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DIR* opendir(const char* name) {
  using Opendir = DIR* (*)(const char*);
  static const auto real = reinterpret_cast<Opendir>(dlsym(RTLD_NEXT, "opendir"));
  if (!fake_folder().empty() && std::strcmp(name, "/dev/dri") == 0) name = fake_folder().c_str();
  return real(name);
}
