#include "engine/DevNodeSeam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace Ovra {
namespace {

int SystemOpen(const char* path, int flags) { return ::open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int SystemClose(int fd) { return ::close(fd); }

constexpr DevNodeOps kSystemOps = {&::realpath, &SystemOpen, &SystemIoctl, &SystemClose};

// Null until the first use picks the platform's table (or one is installed).
std::atomic<const DevNodeOps*> g_ops{nullptr};

// The platform's table: a platform that simulates the device nodes exports
// "taven_sim_dev_node_ops", answering a table of the four calls with the
// layout of DevNodeOps; otherwise the system's calls.
const DevNodeOps* PlatformOps() {
  using TableFn = const void* (*)();
  void* symbol = dlsym(RTLD_DEFAULT, "taven_sim_dev_node_ops");
  if (symbol == nullptr) return &kSystemOps;
  const DevNodeOps* ops = static_cast<const DevNodeOps*>(reinterpret_cast<TableFn>(symbol)());
  return ops != nullptr ? ops : &kSystemOps;
}

}  // namespace

const DevNodeOps& DevNodeSeam::Ops() {
  const DevNodeOps* ops = g_ops.load(std::memory_order_acquire);
  if (ops != nullptr) return *ops;
  const DevNodeOps* chosen = PlatformOps();
  const DevNodeOps* expected = nullptr;
  // A concurrent Install wins over the platform's choice.
  if (!g_ops.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel)) return *expected;
  return *chosen;
}

const DevNodeOps& DevNodeSeam::SystemOps() { return kSystemOps; }

void DevNodeSeam::Install(const DevNodeOps* ops) {
  g_ops.store(ops, std::memory_order_release);
}

}  // namespace Ovra
