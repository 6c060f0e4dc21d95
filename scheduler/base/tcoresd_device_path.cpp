/*
 * Puts fixed device paths under a root directory that the process may export through a symbol.
 */
#include "base/tcoresd_device_path.h"

#include <dlfcn.h>

namespace TcoreSchedule {

namespace {

using FsRootFn = const char* (*)();

FsRootFn PlatformRoot() {
  // A failed lookup is cached too, so the symbol must be loaded before the first call.
  static const FsRootFn fn = reinterpret_cast<FsRootFn>(dlsym(RTLD_DEFAULT, "taven_sim_fs_root"));
  return fn;
}

}  // namespace

std::string DevicePath(const std::string& fixedPath) {
  const FsRootFn fn = PlatformRoot();
  const char* root = fn == nullptr ? nullptr : fn();
  if (root == nullptr || *root == '\0') return fixedPath;
  std::string out(root);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + fixedPath;
}

}  // namespace TcoreSchedule
