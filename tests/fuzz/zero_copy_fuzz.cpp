// Fuzz target of the input-copy path over a message buffer taken from the
// input. Layout: a 16-byte control head, then the buffer's data (tensor
// descriptors and fused tensor data):
//   0-3   u32 fusion offset (the input-copy list's value; as i32 for the walk
//         and for "zeroCpyV2")
//   4-7   u32 capacity of the destination (at most 1 MiB)
//   8-11  u32 bytes cut off the buffer's data length (at most all of it)
//   12    "zeroCpyV2" extension length; 13 bit 0: no-tiling entry, bit 1:
//         its slot takes the data address; 14-15 u16 skip size
// The buffer goes through ParseTensorDescAndCalcDataSize (its first
// descriptor), UpdateDataPtr, "modelPrepareNonZeroCopyInput" into a
// destination allocated at exactly its capacity, and "zeroCpyV2". Every call
// ends in a status of its own list; a walk that succeeds names a whole
// descriptor inside the buffer; a copy that succeeds holds the bytes behind
// the named descriptor; no buffer stays live.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernels/tcoresd_operator_kernel.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace {

using TcoreSchedule::AddrMapInfoV2;
using TcoreSchedule::InputCopyAddrMapInfo;
using TcoreSchedule::RunContext;
using TcoreSchedule::RuntimeTensorDesc;
using TcoreSchedule::TcoreScheduleKernel;

constexpr size_t kHead = 16;
constexpr size_t kDesc = sizeof(RuntimeTensorDesc);
constexpr uint32_t kMaxCapacity = 1u << 20;

uint64_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

bool OneOf(uint32_t ret, std::initializer_list<uint32_t> codes) {
  for (uint32_t code : codes) {
    if (ret == code) return true;
  }
  return false;
}

// The data size of the descriptor at `at` (copied: it may lie at any
// alignment), or false.
bool DataSizeAt(const uint8_t* at, uint32_t& size) {
  RuntimeTensorDesc desc;
  std::memcpy(&desc, at, sizeof(desc));
  const uint32_t ret = TcoreScheduleKernel::ParseTensorDescAndCalcDataSize(&desc, size);
  Check(OneOf(ret, {0, 21001}));
  return ret == 0;
}

tagTcoreTaskInfo Task(const void* block) {
  tagTcoreTaskInfo task{};
  task.paraBase = AddrOf(block);
  return task;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::SetLogCapacity(64);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetCallRecording(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  const uint32_t fusion = Read<uint32_t>(data);
  const uint32_t capacity = Read<uint32_t>(data + 4) % (kMaxCapacity + 1);
  const uint32_t cut = Read<uint32_t>(data + 8);
  const uint8_t extendInfoLen = data[12];
  const uint8_t entryFlags = data[13];
  const uint16_t skipSize = Read<uint16_t>(data + 14);
  const std::vector<uint8_t> bytes(data + kHead, data + size);
  const uint64_t liveBefore = taven_sim::esched::LiveMbufCount();
  Mbuf* mbuf = taven_sim::esched::MakeMbuf(bytes, 256);
  const uint64_t length = bytes.size() - (cut < bytes.size() ? cut : bytes.size());
  Check(halMbufSetDataLen(mbuf, length) == 0);
  Mbuf* slot = mbuf;
  void* base = nullptr;
  Check(halMbufGetBuffAddr(mbuf, &base) == 0);
  const uint8_t* start = static_cast<const uint8_t*>(base);

  uint32_t firstSize = 0;
  if (bytes.size() >= kDesc) (void)DataSizeAt(start, firstSize);

  // The walk: a whole descriptor inside the buffer, or nothing moved.
  const int32_t index = fusion > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(fusion);
  void* moved = base;
  uint64_t total = 0;
  const uint32_t walked = TcoreScheduleKernel::UpdateDataPtr(AddrOf(&slot), index, moved, total);
  Check(OneOf(walked, {0, 21001}));
  if (walked == 0) {
    Check(total + kDesc <= bytes.size() && moved == start + total);
  } else {
    Check(moved == base);
  }

  RunContext ctx;
  ctx.modelId = 1;
  ctx.streamId = 2;

  // The copy into a destination of exactly its capacity.
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity == 0 ? 1 : capacity]);
  const uint64_t src[1] = {AddrOf(&slot)};
  const uint64_t dsts[1] = {AddrOf(dst.get())};
  const uint64_t lens[1] = {capacity};
  const uint32_t offsets[1] = {fusion};
  const InputCopyAddrMapInfo copy{1, {}, AddrOf(src), AddrOf(dsts), AddrOf(lens), AddrOf(offsets)};
  const uint32_t copied = TcoreScheduleKernel::ModelPrepareNonZeroCopyInput(Task(&copy), ctx);
  Check(OneOf(copied, {0, 21001, 21208}));
  if (copied == 0) {
    const uint64_t at = index > 0 ? total : 0;
    Check(index <= 0 || walked == 0);
    uint32_t dataSize = 0;
    Check(DataSizeAt(start + at, dataSize));
    Check(at + kDesc + dataSize <= length && dataSize <= capacity);
    Check(std::memcmp(dst.get(), start + at + kDesc, dataSize) == 0);
  }

  // The zero-copy entry over the same buffer (it may rewrite a descriptor's
  // address word).
  const uint32_t noTiling[1] = {entryFlags & 1u};
  const uint32_t useData[1] = {(entryFlags >> 1) & 1u};
  const int32_t fusions[1] = {index};
  uint64_t out = 0;
  const uint64_t outs[1] = {AddrOf(&out)};
  const AddrMapInfoV2 zero{
      1, {}, AddrOf(src), AddrOf(outs), AddrOf(noTiling), extendInfoLen, skipSize, AddrOf(useData), AddrOf(fusions)};
  const uint32_t mapped = TcoreScheduleKernel::ModelZeroCpyV2(Task(&zero), ctx);
  Check(OneOf(mapped, {0, 21001}));
  if (mapped == 0) Check(out >= AddrOf(start) && out <= AddrOf(start) + bytes.size() + skipSize);

  Check(halMbufFree(mbuf) == 0);
  Check(taven_sim::esched::LiveMbufCount() == liveBefore);
  return 0;
}
