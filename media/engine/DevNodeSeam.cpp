#include "engine/DevNodeSeam.h"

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

std::atomic<const DevNodeOps*> g_ops{&kSystemOps};

}  // namespace

const DevNodeOps& DevNodeSeam::Ops() { return *g_ops.load(std::memory_order_acquire); }

const DevNodeOps& DevNodeSeam::SystemOps() { return kSystemOps; }

void DevNodeSeam::Install(const DevNodeOps* ops) {
  g_ops.store(ops != nullptr ? ops : &kSystemOps, std::memory_order_release);
}

}  // namespace Ovra
