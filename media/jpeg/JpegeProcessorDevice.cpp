/*
 * Reads and writes through plain pointers made from the task's addresses, with no staging buffer,
 * so those addresses must be directly accessible to the code running here.
 */
#include "jpeg/JpegeProcessorDevice.h"

#include <cstring>

namespace Ovra {
namespace Jpege {

// Cannot fail: the return value is 0 whatever the word holds.
uint32_t JpegeProcessorDevice::ReadEncodeLen(uint64_t addr, uint32_t& length) const {
  std::memcpy(&length, reinterpret_cast<const void*>(static_cast<uintptr_t>(addr)), sizeof(length));
  return 0;
}

uint32_t JpegeProcessorDevice::BuildJpegHeader(TaskInfo& task, JpegeProtocolHeader& header) const {
  return header.JpegeWriteHeader(task.frame, task.param, reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(task.bufAddr)),
                                 static_cast<uint32_t>(task.headSize));
}

}  // namespace Jpege
}  // namespace Ovra
