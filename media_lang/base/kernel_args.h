// The argument block of every control-CPU kernel of this library: a 20-byte
// head (total length, number of device addresses, extension length 0,
// extension address 0), the device addresses (u64 each, from byte 20, not
// 8-byte aligned), then the operation's own bytes. Little-endian, packed.
// Blocks are launched on the library's kernel package, one block dim.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "taven/runtime.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

#pragma pack(push, 1)
struct KernelArgsHead {
  uint32_t totalLength;
  uint32_t addressCount;
  uint32_t extendInfoLength;
  uint64_t extendInfoAddress;
};
#pragma pack(pop)
static_assert(sizeof(KernelArgsHead) == 20 && offsetof(KernelArgsHead, addressCount) == 4 &&
                  offsetof(KernelArgsHead, extendInfoLength) == 8 && offsetof(KernelArgsHead, extendInfoAddress) == 12,
              "kernel argument head layout");

// Where the operation bytes of a block with `addressCount` addresses start.
constexpr size_t KernelArgsOperationOffset(size_t addressCount) {
  return sizeof(KernelArgsHead) + sizeof(uint64_t) * addressCount;
}

// A block with the head and the addresses written and `operationBytes` zero
// bytes behind them, for the caller to fill from KernelArgsOperationOffset.
// Throws std::bad_alloc when memory runs out: the library's own operations
// make their blocks with TryMakeKernelArgs or KernelArgsBlock.
std::vector<uint8_t> MakeKernelArgs(std::initializer_list<uint64_t> addresses, size_t operationBytes);

// The same block made without throwing: false, with `block` left empty and
// "[Check][args]param must not be null." written under `site`, when memory
// ran out. The operation then answers 100000 after its own undo.
bool TryMakeKernelArgs(std::initializer_list<uint64_t> addresses, size_t operationBytes, std::vector<uint8_t>* block,
                       const log::CallSite& site) noexcept;

// The block of one operation: allocated without throwing (Data() is null when
// that failed), head and addresses written, the operation bytes zero until
// the operation copies them in with CopyAt. Freed with the object, after the
// launch has taken its copy.
class KernelArgsBlock {
 public:
  KernelArgsBlock(std::initializer_list<uint64_t> addresses, size_t operationBytes);
  KernelArgsBlock(const KernelArgsBlock&) = delete;
  KernelArgsBlock& operator=(const KernelArgsBlock&) = delete;

  const uint8_t* Data() const { return data_.get(); }
  uint32_t Size() const { return static_cast<uint32_t>(size_); }
  // A bounded copy of `length` bytes to `offset`, the rest of the block being
  // the destination limit: 0 (EOK) or the copy's error.
  int CopyAt(size_t offset, const void* source, size_t length);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

// Queues the kernel `kernelName` of the library's kernel package on
// `stream` with the `size` bytes at `args`: the runtime's code.
rtError_t LaunchKernelArgs(const char* kernelName, const void* args, uint32_t size, void* stream);
inline rtError_t LaunchKernel(const char* kernelName, const std::vector<uint8_t>& block, void* stream) {
  return LaunchKernelArgs(kernelName, block.data(), static_cast<uint32_t>(block.size()), stream);
}

}  // namespace ovra
}  // namespace tvl
