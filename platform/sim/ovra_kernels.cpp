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

std::atomic<uint32_t>& CreateChannelRetCode() {
  static std::atomic<uint32_t> retCode{0};
  return retCode;
}

constexpr size_t kHeadSize = 20;
constexpr size_t kChannelImageHead = 20;
constexpr size_t kRetCodeOffset = 8;

bool ReadAddress(const KernelCall& call, size_t offset, uint64_t* address) {
  if (call.args.size() < offset + sizeof(uint64_t)) return false;
  std::memcpy(address, call.args.data() + offset, sizeof(*address));
  return true;
}

// The channel image at `offset` of the block: its device address when the
// 20-byte head lies in live device memory, else 0.
uint64_t ChannelImageAt(const KernelCall& call, size_t offset) {
  uint64_t address = 0;
  if (!ReadAddress(call, offset, &address) || address == 0) return 0;
  if (!device::IsMemoryRange(MemoryKind::kDevice, call.device, address, address + kChannelImageHead - 1)) return 0;
  return address;
}

// "OvraCreateChannel" and its "V2" form: 36 bytes, the command-list buffer
// and the channel image; writes the configured retCode into the image.
int OvraCreateChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 36;
  constexpr size_t kImageAddressOffset = 28;
  if (call.args.size() != kBlockSize) return 1;
  const uint64_t image = ChannelImageAt(call, kImageAddressOffset);
  if (image == 0) return 1;
  const uint32_t retCode = CreateChannelRetCode().load();
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(image + kRetCodeOffset)), &retCode, sizeof(retCode));
  return 0;
}

// "OvraDestroyChannel" and its "V2" form: 28 bytes, the channel image.
int OvraDestroyChannel(const KernelCall& call) {
  constexpr size_t kBlockSize = 28;
  if (call.args.size() != kBlockSize) return 1;
  return ChannelImageAt(call, kHeadSize) == 0 ? 1 : 0;
}

// Every operation kernel of an image channel: when done it records the
// notify or event whose id stands at offset 0 of the channel image, the
// block's first address. An image without a live notify or event of that id
// fails the kernel.
int RecordChannelCompletion(const KernelCall& call) {
  const uint64_t image = ChannelImageAt(call, kHeadSize);
  if (image == 0) return 1;
  uint32_t id = 0;
  std::memcpy(&id, reinterpret_cast<const void*>(static_cast<uintptr_t>(image)), sizeof(id));
  return device::RecordSyncById(call.device, id) ? 0 : 1;
}

struct BuiltinKernel {
  const char* so_name;
  const char* kernel_name;
  int (*run)(const KernelCall& call);
};

constexpr BuiltinKernel kBuiltinKernels[] = {
    {"libovra_kernels.so", "OvraGetVersion", OvraGetVersion},
    {"libovra_kernels.so", "OvraCreateChannel", OvraCreateChannel},
    {"libovra_kernels.so", "OvraCreateChannelV2", OvraCreateChannel},
    {"libovra_kernels.so", "OvraDestroyChannel", OvraDestroyChannel},
    {"libovra_kernels.so", "OvraDestroyChannelV2", OvraDestroyChannel},
    // The operation kernels that wait on the channel; their "V2" forms run
    // without a wait and record nothing.
    {"libovra_kernels.so", "OvraResize", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraCrop", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraCropResize", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraCropAndPaste", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraCropResizeAndPaste", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraBatchCrop", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraBatchCropResize", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraBatchCropAndPaste", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraBatchCropResizeAndPaste", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraBatchCropResizeAndMakeBorder", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraConvertColor", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraPyrDown", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraEqualizeHist", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraMakeBorder", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraCalcHist", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraDecodeJpeg", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraEncodeJpeg", RecordChannelCompletion},
    {"libovra_kernels.so", "OvraDecodePng", RecordChannelCompletion},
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
void SetCreateChannelRetCode(uint32_t retCode) { CreateChannelRetCode().store(retCode); }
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
