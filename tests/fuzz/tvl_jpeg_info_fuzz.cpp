// libFuzzer target of the descriptor media library's JPEG header reading
// (the media library's JPEG seeds): any bytes end in one of the reader's
// codes without reading outside them, leaking or letting an exception out;
// accepted information carries a layout of the format table, and a decode
// size prediction that succeeds is that of sides within [32, 8192]. The
// marker walk also runs on its own over the raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg_info.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);  // exactly sized
  const uint32_t len = static_cast<uint32_t>(size);
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t components = 0;
  tvlovraJpegFormat format = OVRA_JPEG_UNKNOWN;
  const tvlovraError ret =
      tvl::ovra::ReadJpegImageInfo(bytes.data(), len, &width, &height, &components, &format, TVL_CALL_SITE);
  if (ret != 0 && ret != 148052 && ret != 500001) std::abort();
  if (ret == 0 && (static_cast<int32_t>(format) < 0 || static_cast<int32_t>(format) > 4)) std::abort();

  for (uint32_t outFormat : {1u, 3u, 10000u}) {
    uint32_t decSize = 0;
    const tvlovraError predicted =
        tvl::ovra::PredictJpegDecodeSize(bytes.data(), len, outFormat, &decSize, TVL_CALL_SITE);
    if (predicted != 0 && predicted != 100000 && predicted != 100027 && predicted != 500001) std::abort();
    // The largest picture: 8192 x 8192 at three bytes a pixel.
    if (predicted == 0 && (decSize == 0 || decSize > 8192u * 8192u * 3u)) std::abort();
  }

  uint32_t count = 0;
  tvl::ovra::JpegdSoftManualScdHeader(count, bytes.data(), len);
  if (count > 32) std::abort();  // at most 16 DC and 16 AC table ids
  taven_sim::ResetCaptures();
  return 0;
}
