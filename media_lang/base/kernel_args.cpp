/*
 * Builds argument blocks for control-CPU kernels and launches them. A block is a vector or a
 * KernelArgsBlock; both start zeroed and get head and addresses from WriteHead, then the caller
 * adds the operation bytes before the launch.
 */
#include "kernel_args.h"

#include <cstring>
#include <new>

#include "ovra_util.h"
#include "taven/secstr.h"

namespace tvl {
namespace ovra {
namespace {

constexpr const char* kKernelLibrary = "libovra_kernels.so";
constexpr uint32_t kBlockDim = 1;

// Writes the head and the addresses of a block of `size` bytes at `block`.
void WriteHead(uint8_t* block, size_t size, std::initializer_list<uint64_t> addresses) {
  KernelArgsHead head{};
  head.totalLength = static_cast<uint32_t>(size);
  head.addressCount = static_cast<uint32_t>(addresses.size());
  std::memcpy(block, &head, sizeof(head));
  size_t offset = sizeof(head);
  for (uint64_t address : addresses) {
    // Copied bytewise because the addresses are unaligned: two of them sit at 20 and 28, and the
    // operation bytes start at 36.
    std::memcpy(block + offset, &address, sizeof(address));
    offset += sizeof(address);
  }
}

}  // namespace

std::vector<uint8_t> MakeKernelArgs(std::initializer_list<uint64_t> addresses, size_t operationBytes) {
  std::vector<uint8_t> block(KernelArgsOperationOffset(addresses.size()) + operationBytes, 0);
  WriteHead(block.data(), block.size(), addresses);
  return block;
}

bool TryMakeKernelArgs(std::initializer_list<uint64_t> addresses, size_t operationBytes, std::vector<uint8_t>* block,
                       const log::CallSite& site) noexcept {
  try {
    *block = MakeKernelArgs(addresses, operationBytes);
    return true;
  } catch (const std::bad_alloc&) {
    // The assignment never ran, so contents from before the call would otherwise remain.
    block->clear();
    LogNullParam(site, "args");
    return false;
  }
}

KernelArgsBlock::KernelArgsBlock(std::initializer_list<uint64_t> addresses, size_t operationBytes) {
  const size_t size = KernelArgsOperationOffset(addresses.size()) + operationBytes;
  data_.reset(new (std::nothrow) uint8_t[size]());
  // Leaves size_ at 0, so CopyAt refuses and Size() agrees with the null Data().
  if (data_ == nullptr) return;
  size_ = size;
  WriteHead(data_.get(), size, addresses);
}

int KernelArgsBlock::CopyAt(size_t offset, const void* source, size_t length) {
  // Testing the offset first keeps size_ - offset from wrapping; an offset equal to size_ passes
  // with no room left.
  if (data_ == nullptr || offset > size_) return SECSTR_EINVAL;
  return memcpy_s(data_.get() + offset, size_ - offset, source, length);
}

rtError_t LaunchKernelArgs(const char* kernelName, const void* args, uint32_t size, void* stream) {
  return rtCpuKernelLaunch(kKernelLibrary, kernelName, kBlockDim, args, size, nullptr, stream);
}

}  // namespace ovra
}  // namespace tvl
