// libFuzzer target of the PNG header reader: any bytes must end in 0 or 8
// without reading outside them; an accepted stream must give the decoder
// layout of its width, height and colour type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "layout/pngd_util.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);  // exactly sized
  ovra::koIMG_INFO_S info = {0, 0, 0, 0, 0, 0};
  const uint32_t ret = ovra::Png::PngGetImageInfo(bytes.data(), static_cast<uint32_t>(size), &info);
  if (ret != 0 && ret != ovra::Png::kPngNotSupported) std::abort();
  if (ret == 0) {
    const bool sizeOk = info.u32Width >= 32 && info.u32Width <= 4096 && info.u32Height >= 32 && info.u32Height <= 4096;
    const bool strideOk = info.u32WidthStride >= 3 * info.u32Width && info.u32HeightStride >= info.u32Height &&
                          info.u32HeightStride % 16 == 0;
    const bool sizeIsProduct = info.u32ImgBufSize == info.u32WidthStride * info.u32HeightStride;
    const bool typeOk = info.enPixelFormat <= 6 && info.enPixelFormat % 2 == 0;
    if (!sizeOk || !strideOk || !sizeIsProduct || !typeOk) std::abort();
  }
  taven_sim::ResetCaptures();
  return 0;
}
