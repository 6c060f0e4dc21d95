// A host-side view of a command buffer: where its bytes are copied from and
// to (source address, size, destination address), and the first 32-bit
// command word and the one just past the last, for reading the commands on
// the host. Passed by value; it owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Ovra {

struct CmdBuf {
  uint64_t srcAddr;
  uint32_t size;  // bytes
  uint64_t dstAddr;
  const uint32_t* begin;
  const uint32_t* end;
};

static_assert(std::is_trivially_copyable<CmdBuf>::value && sizeof(CmdBuf) == 40, "CmdBuf layout");
static_assert(offsetof(CmdBuf, size) == 8 && offsetof(CmdBuf, dstAddr) == 16 && offsetof(CmdBuf, begin) == 24 &&
                  offsetof(CmdBuf, end) == 32,
              "CmdBuf layout");

}  // namespace Ovra
