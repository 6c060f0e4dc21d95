/*
 * Moves the two pieces of data that host code cannot touch in place, the result area's length word
 * and the JPEG header, through a temporary host buffer. Each call allocates its own buffer and
 * frees it before returning, on success and on a failed copy alike.
 */
#include "jpeg/JpegeProcessorHost.h"

#include <cstring>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";
constexpr uint32_t kReaderBytes = 16;
constexpr uint32_t kCopyFailed = 0xFFFFFFFFu;

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

}  // namespace

// On failure `length` is left as the caller set it, so the return code has to be checked before
// the length is used.
uint32_t JpegeProcessorHost::ReadEncodeLen(uint64_t addr, uint32_t& length) const {
  void* host = nullptr;
  if (Runtime::MallocHostMem(&host, kReaderBytes) != 0) {
    OVRA_TLOGE(kTag, "malloc %u host reader buf failed\n", kReaderBytes);
    return ovra::ERR_VENC_NOMEM;
  }
  uint32_t ret = 0;
  if (Runtime::OvraMemoryCopy(host, kReaderBytes, PtrOf(addr), kReaderBytes, MEMCPY_DEVICE_TO_HOST, nullptr) != 0) {
    OVRA_TLOGE(kTag, "copy reader addr from device to host failed\n");
    ret = kCopyFailed;
  } else {
    // Only the first 4 of the 16 copied bytes are used.
    std::memcpy(&length, host, sizeof(length));
  }
  (void)Runtime::FreeHostMem(host);
  return ret;
}

uint32_t JpegeProcessorHost::BuildJpegHeader(TaskInfo& task, JpegeProtocolHeader& header) const {
  const uint32_t headSize = static_cast<uint32_t>(task.headSize);
  void* host = nullptr;
  if (Runtime::MallocHostMem(&host, headSize) != 0) {
    OVRA_TLOGE(kTag, "malloc %u host stream buf failed\n", headSize);
    return ovra::ERR_VENC_NOMEM;
  }
  uint32_t ret = header.JpegeWriteHeader(task.frame, task.param, static_cast<uint8_t*>(host), headSize);
  // The copy runs only after the whole header was written, so a refused Huffman table leaves the
  // output buffer untouched.
  if (ret == 0 && Runtime::OvraMemoryCopy(PtrOf(task.bufAddr), headSize, host, headSize, MEMCPY_HOST_TO_DEVICE,
                                          nullptr) != 0) {
    OVRA_TLOGE(kTag, "copy out buffer header from host to device failed\n");
    ret = kCopyFailed;
  }
  (void)Runtime::FreeHostMem(host);
  return ret;
}

}  // namespace Jpege
}  // namespace Ovra
