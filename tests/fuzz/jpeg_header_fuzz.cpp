// libFuzzer target of the JPEG header reader: any bytes must end in a result
// (0 or 8) without reading outside them, leaking or letting an exception out;
// an accepted picture must carry a size, sampling and orientation that the
// reader's own checks allow. The manual marker walk also runs on its own over
// the raw bytes, as it does not depend on the library reading the header.
//
// The shared header read keeps one EXIF block of the APP1 markers: on inputs
// small enough for it, libjpeg keeping every APP1 marker must read the same
// header and give the same block first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg_app1_reads.h"
#include "layout/jpegd_util.h"
#include "taven_sim/sim.h"

namespace {

// libjpeg's list of every APP1 marker grows by a walk of the whole list per
// marker: it is only asked for inputs of at most this many bytes.
constexpr size_t kReferenceBytes = 16384;

void CompareWithEveryApp1Kept(const std::vector<uint8_t>& bytes) {
  const ovra_test::App1Read kept = ovra_test::ReadWithDecompressor(bytes);
  if (!(kept == ovra_test::ReadSavingEveryApp1(bytes)) || kept.listed != (kept.exif ? 1u : 0u)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::EnableAllLogLevels();  // format every log line, debug ones too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // Exactly sized, so that AddressSanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t len = static_cast<uint32_t>(size);

  ovra::JpegImageInfo info = {0, 0, 0, 0};
  const uint32_t ret = ovra::JpegGetImageInfo(bytes.data(), len, info);
  if (ret != 0 && ret != ovra::kJpegNotSupported) std::abort();
  if (ret == 0) {
    const bool sizeOk = info.width >= 32 && info.width <= 8192 && info.height >= 32 && info.height <= 8192;
    const bool formatOk = info.rawFormat <= ovra::JPEG_RAW_FORMAT_YUV400;
    const bool orientationOk = info.orientation >= 1 && info.orientation <= 8;
    if (!sizeOk || !formatOk || !orientationOk) std::abort();
  }

  if (size <= kReferenceBytes) CompareWithEveryApp1Kept(bytes);

  uint32_t count = 0;
  ovra::JpegdSoftManualScdHeader(count, bytes.data(), len);
  if (count > 32) std::abort();  // at most 16 DC and 16 AC table ids

  taven_sim::ResetCaptures();
  return 0;
}
