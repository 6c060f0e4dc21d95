/*
 * Lays out a kernel argument block in one zero-filled buffer: a head, the 64-bit addresses in the
 * order given, and then operationBytes bytes that stay zero. Total length counts all three parts.
 */
#include "kernel_args.h"

#include <cstring>

namespace tvl {
namespace ovra {

std::vector<uint8_t> MakeKernelArgs(std::initializer_list<uint64_t> addresses, size_t operationBytes) {
  std::vector<uint8_t> block(KernelArgsOperationOffset(addresses.size()) + operationBytes, 0);
  KernelArgsHead head{};
  head.totalLength = static_cast<uint32_t>(block.size());
  head.addressCount = static_cast<uint32_t>(addresses.size());
  std::memcpy(block.data(), &head, sizeof(head));
  size_t offset = sizeof(head);
  for (uint64_t address : addresses) {
    std::memcpy(block.data() + offset, &address, sizeof(address));
    offset += sizeof(address);
  }
  return block;
}

}  // namespace ovra
}  // namespace tvl
