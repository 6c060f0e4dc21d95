/*
 * Wraps the runtime library and driver calls for memory, streams, events and task launches,
 * logging a failure where it happens and handing back a plain integer. No state is kept between
 * calls: memory, streams and events belong to the caller, who gives each back through the matching
 * function. A single entry is submitted as it is, while a list of entries is first translated into
 * task descriptors by the rule table and then launched with one runtime call. Results are 0 and -1
 * except where a function's own comment says otherwise.
 */
#include "engine/Runtime.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "taven/hal.h"
#include "taven/secstr.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";
constexpr const char* kReadOnlyTag = "VPC";

// Read-only command-list memory: the driver's flag word, OR'ed with the device
// id. Ids from kReadOnlyDeviceLimit on would set bits of the flag itself.
constexpr uint64_t kReadOnlyMemFlag = 0x21404400u;
constexpr uint32_t kReadOnlyDeviceLimit = 1024;
constexpr uint32_t kReadOnlyAllocFailed = ovra::MakeErrCode(ovra::kModSys, ovra::kErrNoMem);  // 0xA002800C

constexpr uint32_t kDevMemType = 0;
constexpr uint16_t kMemModuleId = 6;
constexpr int32_t kStreamPriority = 0;
constexpr uint32_t kGeneralCtrlWords = 3;
constexpr uint32_t kGeneralCtrlSubmit = 6;

// How each copy kind is carried out, by kind.
enum class CopyPath { kSync, kAsync, kRefused };
// Indexed by the numeric value of the kind, so the order of the entries carries the meaning: 0 to
// 3 copy synchronously, 4 and 5 are refused, 6 goes through a stream.
constexpr CopyPath kCopyPaths[] = {CopyPath::kSync,    CopyPath::kSync,    CopyPath::kSync, CopyPath::kSync,
                                   CopyPath::kRefused, CopyPath::kRefused, CopyPath::kAsync};

// Kinds beyond the table, from 7 on, are refused instead of being read out of bounds.
CopyPath CopyPathOf(MemcpyType kind) {
  return kind < sizeof(kCopyPaths) / sizeof(kCopyPaths[0]) ? kCopyPaths[kind] : CopyPath::kRefused;
}

// Argument block of a software entry's control-CPU kernel task, read by the
// device kernel.
constexpr uint32_t kJpegdTaskInfoSize = 272;
struct SoftTaskArgs {
  uint32_t length;
  uint8_t reserved[16];
  uint32_t operation;  // 1 software decode, 2 software rotation
  uint32_t one;
  uint8_t taskInfo[kJpegdTaskInfoSize];
};
// The device kernel reads the block by byte offset, so a moved or resized member has to stop the
// build. The members follow each other without padding: 4 + 16 + 4 + 4 + 272 = 300.
static_assert(sizeof(SoftTaskArgs) == 300, "software argument block is 300 bytes");
static_assert(offsetof(SoftTaskArgs, operation) == 20 && offsetof(SoftTaskArgs, one) == 24 &&
                  offsetof(SoftTaskArgs, taskInfo) == 28,
              "software argument block layout");

constexpr const char* kSoftSoName = "libovra_ops.so";
constexpr const char* kSoftKernelName = "OvraInnerProcessor";

// How the multiple-task launch turns each accepted entry type into a task.
struct LaunchRule {
  uint32_t type;
  uint32_t kind;        // RT_TASK_KIND_HW or RT_TASK_KIND_CPU
  uint16_t engineType;  // hardware tasks
  const char* opName;   // kernel tasks
};
// The launch refuses a type that has no row here. The engine type is read for hardware rows and
// the operation name for kernel rows; the other column is a filler.
constexpr LaunchRule kLaunchRules[] = {
    {SQE_TYPE_VPC, RT_TASK_KIND_HW, 0, nullptr},
    {SQE_TYPE_JPEGD, RT_TASK_KIND_HW, 1, nullptr},
    {SQE_TYPE_JPEGD_SOFT, RT_TASK_KIND_CPU, 0, "OvraJpegdSoft"},
    {SQE_TYPE_JPEGD_ROTATE, RT_TASK_KIND_CPU, 0, "OvraJpegdRotate"},
};

const LaunchRule* FindLaunchRule(uint32_t type) {
  for (const LaunchRule& rule : kLaunchRules) {
    if (rule.type == type) return &rule;
  }
  return nullptr;
}

}  // namespace

// Failure gives the error code instead of -1. As an int32_t it is negative too, so callers should
// test for non-zero and not for -1. The range refusal leaves `out` untouched.
int32_t Runtime::MallocReadOnlyMem(void** out, uint64_t size, uint32_t deviceId) {
  if (deviceId >= kReadOnlyDeviceLimit) {
    OVRA_TLOGE_REPORT(kReadOnlyTag, "read only memory refused: device_id=%u out of range [0, %u), size=%lu",
                      deviceId, kReadOnlyDeviceLimit, static_cast<unsigned long>(size));
    return static_cast<int32_t>(kReadOnlyAllocFailed);
  }
  // The lowest set bit of the flag is 0x400, which leaves ten bits for the id: device 5 gives
  // 0x21404405, while 1024 would vanish in the flag and look like device 0.
  drvError_t ret = halMemAlloc(out, size, kReadOnlyMemFlag | deviceId);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kReadOnlyTag, "halMemAlloc failed: device_id=%u, size=%lu", deviceId,
                      static_cast<unsigned long>(size));
    return static_cast<int32_t>(kReadOnlyAllocFailed);
  }
  return 0;
}

// Null counts as freed. The pointer is cleared only after the driver accepted the free, so a
// second call does nothing, and after a failure the caller still holds the address.
int32_t Runtime::FreeReadOnlyMem(void*& ptr) {
  if (ptr == nullptr) return 0;
  drvError_t ret = halMemFree(ptr);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kReadOnlyTag, "halMemFree failed,driver result = %d", ret);
    return -1;
  }
  ptr = nullptr;
  return 0;
}

// A null `out` is caught before the allocation, so no block is lost. After a failure `*out` is
// null. For size 0 malloc may return null, which is then reported as a failure.
int32_t Runtime::MallocMem(void** out, uint32_t size) {
  void* block = out == nullptr ? nullptr : std::malloc(size);
  if (out != nullptr) *out = block;
  if (block == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "malloc memory failed\n");
    return -1;
  }
  return 0;
}

void Runtime::FreeMem(void*& ptr) {
  std::free(ptr);
  ptr = nullptr;
}

int32_t Runtime::MallocDevMem(void** out, uint64_t size) {
  rtError_t ret = rtMalloc(out, size, kDevMemType, kMemModuleId);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "malloc device memory failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

// Keeps the pointer on failure and clears it on success, as FreeReadOnlyMem does, but for blocks
// of MallocDevMem: the two kinds come from different allocators and must not be swapped.
int32_t Runtime::FreeDevMem(void*& ptr) {
  if (ptr == nullptr) return 0;
  rtError_t ret = rtFree(ptr);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "free device memory failed, runtime result = %d", ret);
    return -1;
  }
  ptr = nullptr;
  return 0;
}

int32_t Runtime::MallocHostMem(void** out, uint64_t size) {
  rtError_t ret = rtMallocHost(out, size, kMemModuleId);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "malloc host memory failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

// Null is passed on here, without the early return of the device variants, so the runtime's answer
// decides the result. The pointer is cleared on success only.
int32_t Runtime::FreeHostMem(void*& ptr) {
  rtError_t ret = rtFreeHost(ptr);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "free host memory failed, runtime result = %d", ret);
    return -1;
  }
  ptr = nullptr;
  return 0;
}

int32_t Runtime::OvraMemoryCopy(void* dst, uint64_t destMax, const void* src, uint64_t count, MemcpyType kind,
                                void* stream) {
  CopyPath path = CopyPathOf(kind);
  if (path == CopyPath::kRefused) {
    OVRA_TLOGE_REPORT(kTag, "Invalid kind of memcpy, kind = %d", static_cast<int>(kind));
    return -1;
  }
  // `stream` is used by the asynchronous path alone. There a 0 says that the runtime took the
  // copy, not that the bytes have arrived, so both buffers must stay valid until the stream has
  // run it.
  rtError_t ret = path == CopyPath::kSync ? rtMemcpy(dst, destMax, src, count, kind)
                                          : rtMemcpyAsync(dst, destMax, src, count, kind, stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Memcpy fail, kind = %d, runtime result = %d", static_cast<int>(kind), ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::OvraMemorySet(void* dst, uint64_t destMax, uint32_t value, uint64_t count) {
  rtError_t ret = rtMemset(dst, destMax, value, count);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Call rtMemset failed, runtime result = %d.", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::CreateStream(void** out) {
  rtError_t ret = rtStreamCreate(out, kStreamPriority);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Create stream failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::DestroyStream(void* stream) {
  rtError_t ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Destroy stream failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::SynchronizeStream(void* stream) {
  rtError_t ret = rtStreamSynchronize(stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Synchronize stream failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::CreateEvent(void** out) {
  rtError_t ret = rtEventCreateWithFlag(out, kEventFlag);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Create event failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::RecordEvent(void* event, void* stream) {
  rtError_t ret = rtEventRecord(event, stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Record event failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

// Three answers: 0 when the event completed, 1 while it is pending, -1 when the query failed.
// Callers must not treat each non-zero value as an error.
int32_t Runtime::QueryEvent(void* event) {
  rtError_t ret = rtEventQuery(event);
  // Comes before the general test because pending is a normal answer; otherwise polling an event
  // would log an error each time it is not yet done.
  if (ret == RT_ERROR_EVENT_NOT_COMPLETE) return 1;
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Query event failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::SynchronizeEvent(void* event) {
  rtError_t ret = rtEventSynchronize(event);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Synchronize event failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::DestroyEvent(void* event) {
  rtError_t ret = rtEventDestroy(event);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Destroy event failed, runtime result = %d", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::LaunchWexa(const Sqe& sqe, void* stream) {
  // The control call takes an untyped array of words, so their order is the contract: entry
  // address, entry size, stream. kGeneralCtrlWords has to match the number of words.
  uintptr_t ctrl[kGeneralCtrlWords] = {reinterpret_cast<uintptr_t>(&sqe), sizeof(Sqe),
                                       reinterpret_cast<uintptr_t>(stream)};
  rtError_t ret = rtGeneralCtrl(ctrl, kGeneralCtrlWords, kGeneralCtrlSubmit);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "call rtWexaTaskLaunch failed, runtime result = %d.", ret);
    return -1;
  }
  return 0;
}

int32_t Runtime::LaunchWexa(const std::vector<Sqe>& sqes, void* stream) {
  if (sqes.empty()) {
    OVRA_TLOGE_REPORT(kTag, "Sqe vector is empty.");
    return -1;
  }
  // The trailing parentheses zero the descriptors, so fields that the translation does not set
  // reach the runtime as 0. With nothrow, running out of memory becomes a logged -1 instead of an
  // exception.
  std::unique_ptr<tagRtTaskDesc[]> descs(new (std::nothrow) tagRtTaskDesc[sqes.size()]());
  if (!descs) {
    OVRA_TLOGE_REPORT(kTag, "Call LaunchMultiTaskWexa failed, runtime result = %d.", -1);
    return -1;
  }
  tagRtMultipleTaskInfo info{};
  info.taskNum = static_cast<uint32_t>(sqes.size());
  info.taskDesc = descs.get();
  int32_t ret = LaunchMultiTaskWexa(sqes, info, stream);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "Call LaunchMultiTaskWexa failed, runtime result = %d.", ret);
    return -1;
  }
  return 0;
}

// Fills the caller's descriptors from the entries and launches them together. The result of the
// launch is the runtime's own code, not reduced to -1; the vector overload of LaunchWexa does
// that. Kernel descriptors point into argument blocks that are freed on return, so `info` must not
// be launched again afterwards.
int32_t Runtime::LaunchMultiTaskWexa(const std::vector<Sqe>& sqes, tagRtMultipleTaskInfo& info, void* stream) {
  // Guards the writes to taskDesc[i] below. A taskNum above the number of entries passes, and the
  // surplus descriptors then go to the runtime as the caller left them.
  if (info.taskDesc == nullptr || info.taskNum < sqes.size()) {
    OVRA_TLOGE_REPORT(kTag, "memcpy_s param fail.");
    return -1;
  }
  // One argument block per software entry; they must outlive the launch call.
  std::vector<std::unique_ptr<SoftTaskArgs>> blocks;
  // The launch comes only after the whole loop, so an unsupported type or a failed copy at any
  // position returns with nothing queued, even when earlier entries were already translated.
  for (size_t i = 0; i < sqes.size(); ++i) {
    const Sqe& sqe = sqes[i];
    uint32_t type = sqe.Type();
    OVRA_TLOGI_T(kTag, "sqe[%u] type[%d].\n", static_cast<unsigned>(i), static_cast<int>(type));
    const LaunchRule* rule = FindLaunchRule(type);
    if (rule == nullptr) {
      OVRA_TLOGE_REPORT(kTag, "sqe[%zu] type[%d] not support.\n", i, static_cast<int>(type));
      return -1;
    }
    tagRtTaskDesc& desc = info.taskDesc[i];
    desc.kind = rule->kind;
    if (rule->kind == RT_TASK_KIND_HW) {
      static_assert(sizeof(desc.u.hw.sqe) == sizeof(Sqe), "a hardware task holds one whole entry");
      if (memcpy_s(desc.u.hw.sqe, sizeof(desc.u.hw.sqe), &sqe, sizeof(Sqe)) != EOK) {
        OVRA_TLOGE_REPORT(kTag, "memcpy_s param fail.");
        return -1;
      }
      desc.u.hw.engineType = rule->engineType;
      continue;
    }
    std::unique_ptr<SoftTaskArgs> args(new (std::nothrow) SoftTaskArgs());
    // A software entry carries the address of its task record, which must be readable in this
    // process and hold 272 bytes. The record is copied into the argument block here.
    const void* taskInfo = reinterpret_cast<const void*>(static_cast<uintptr_t>(sqe.Addr(Sqe::kWordSoftTaskAddr)));
    if (!args || memcpy_s(args->taskInfo, sizeof(args->taskInfo), taskInfo, kJpegdTaskInfoSize) != EOK) {
      OVRA_TLOGE_REPORT(kTag, "memcpy_s param fail.");
      return -1;
    }
    args->length = sizeof(SoftTaskArgs);
    // The entry type itself serves as the operation code that the device kernel reads, so the
    // values of the two software types are part of that interface.
    args->operation = type;
    args->one = 1;
    tagRtCpuTaskDesc& cpu = desc.u.cpu;
    cpu.soName = kSoftSoName;
    cpu.kernelName = kSoftKernelName;
    cpu.opName = rule->opName;
    cpu.blockDim = 1;
    cpu.flag = static_cast<uint8_t>(sqe.word[Sqe::kWordTlvInfo] & Sqe::kSoftFlagBit);
    cpu.args = args.get();
    cpu.argsSize = sizeof(SoftTaskArgs);
    // Moving the pointer hands over ownership without moving the block, so the address stored in
    // cpu.args stays valid even when the vector grows.
    blocks.push_back(std::move(args));
  }
  return rtMultipleTaskInfoLaunch(&info, stream);
}

int32_t Runtime::CpuKernelLaunch(const char* soName, const char* kernelName, uint32_t blockDim, const void* args,
                                 uint32_t argsSize, void* stream) {
  rtError_t ret = rtCpuKernelLaunch(soName, kernelName, blockDim, args, argsSize, nullptr, stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "call rtCpuKernelLaunch failed, runtime result = %d.", ret);
    return -1;
  }
  return 0;
}

// Both a failed query and an id out of range give -1. Cast to uint32_t, that is 4294967295, which
// MallocReadOnlyMem refuses by its range test.
int32_t Runtime::GetDeviceId() {
  int32_t device = -1;
  rtError_t ret = rtGetDevice(&device);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "rtGetDevice failed, runtime result = %d", ret);
    return -1;
  }
  if (!ovra::IsValidDeviceId(device)) {
    OVRA_TLOGE_REPORT(kTag, "tvlrtGetDevice failed, deviceId %d out range: [0, %u).", device,
                      ovra::kMaxDeviceCount);
    return -1;
  }
  return device;
}

}  // namespace Ovra
