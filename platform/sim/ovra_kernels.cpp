// The simulated device's built-in kernel libraries and the device
// capabilities the runtime reports. See taven_sim/device.h.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "taven_sim/device.h"
#include "taven_sim/device_internal.h"

namespace taven_sim {
namespace {

uint32_t VersionFromEnv() {
  const char* text = std::getenv("TAVEN_SIM_OVRA_VERSION");
  if (text == nullptr || *text == '\0') return 100;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  return end == text ? 100 : static_cast<uint32_t>(value);
}

std::atomic<uint32_t>& VersionAnswer() {
  static std::atomic<uint32_t> answer{VersionFromEnv()};
  return answer;
}

// "OvraGetVersion": the block's head (20 bytes), then the result buffer's
// device address.
int OvraGetVersion(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  constexpr size_t kResultAddressOffset = 20;
  if (call.args.size() < kBlockSize) return 1;
  uint64_t address = 0;
  std::memcpy(&address, call.args.data() + kResultAddressOffset, sizeof(address));
  if (address == 0 || !device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + 3)) return 1;
  uint32_t answer = VersionAnswer().load();
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &answer, sizeof(answer));
  return 0;
}

struct BuiltinKernel {
  const char* so_name;
  const char* kernel_name;
  int (*run)(const KernelCall& call);
};

constexpr BuiltinKernel kBuiltinKernels[] = {
    {"libovra_kernels.so", "OvraGetVersion", OvraGetVersion},
};

[[maybe_unused]] const bool g_builtinKernels = [] {
  for (const BuiltinKernel& kernel : kBuiltinKernels) {
    device::RegisterBuiltinKernelHandler(kernel.so_name, kernel.kernel_name, kernel.run);
  }
  return true;
}();

struct Capabilities {
  std::mutex mu;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> values;
};

Capabilities& Caps() {
  static Capabilities* caps = new Capabilities();  // never destroyed: read at exit
  return *caps;
}

}  // namespace

void SetOvraVersionAnswer(uint32_t answer) { VersionAnswer().store(answer); }
uint32_t OvraVersionAnswer() { return VersionAnswer().load(); }

void SetDeviceCapability(int32_t device, int32_t moduleType, int32_t featureType, int32_t value) {
  std::lock_guard<std::mutex> lock(Caps().mu);
  Caps().values[{device, moduleType, featureType}] = value;
}

int32_t DeviceCapability(int32_t device, int32_t moduleType, int32_t featureType) {
  std::lock_guard<std::mutex> lock(Caps().mu);
  auto it = Caps().values.find({device, moduleType, featureType});
  return it == Caps().values.end() ? 0 : it->second;
}

}  // namespace taven_sim
