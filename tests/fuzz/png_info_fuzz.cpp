// libFuzzer target of the descriptor media library's PNG header reading:
// any bytes end in 0, 100000 or 100027 without reading outside them; an
// accepted stream gives the header's own fields and a component count of 1
// to 4.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png_info.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);  // exactly sized
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitDepth = 0;
  int32_t components = 0;
  const uint32_t ret = tvl::ovra::ReadPngImgInfo(bytes.data(), static_cast<uint32_t>(size), &width, &height,
                                                 &components, &bitDepth, TVL_CALL_SITE);
  if (ret != 0 && ret != 100000 && ret != 100027) std::abort();
  if (ret == 0) {
    const uint32_t headerWidth = (uint32_t{bytes[16]} << 24) | (uint32_t{bytes[17]} << 16) |
                                 (uint32_t{bytes[18]} << 8) | bytes[19];
    if (width != headerWidth || bitDepth != bytes[24] || components < 1 || components > 4) std::abort();
  }
  if (size < 30 && ret != 100000) std::abort();
  taven_sim::ResetCaptures();
  return 0;
}
