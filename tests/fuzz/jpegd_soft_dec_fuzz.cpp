// libFuzzer target of the JPEG decoder's software-decode analysis
// (JpegdSoftDec::ParseStream): any bytes end in 0, 0xA0058003 or 0xA0058008
// without reading outside them, leaking the decompressor or letting an
// exception out; an accepted stream carries sizes, a raw format and an
// orientation the analysis's own checks allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/JpegdSoftDec.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::EnableAllLogLevels();  // format every log line, debug ones too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // Exactly sized, so that AddressSanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  ko_vdec_stream stream{};
  stream.addr = reinterpret_cast<uintptr_t>(bytes.data());
  stream.len = static_cast<uint32_t>(size);

  Ovra::Jpegd::JpegdSoftDec dec;
  Ovra::Jpegd::JpegdInfo info{};
  const uint32_t ret = dec.ParseStream(stream, info);
  if (ret != 0 && ret != 0xA0058003u && ret != 0xA0058008u) std::abort();
  if (info.needSoftDecode > 1) std::abort();
  if (ret == 0) {
    const bool sizeOk = info.width >= 32 && info.width <= 16384 && info.height >= 32 && info.height <= 16384;
    const bool formatOk = info.rawFormat <= 4 && info.bufSize != 0 && info.bufSize < 0xA0000000u;
    const bool orientationOk = info.orientation >= 1 && info.orientation <= 8;
    const bool rotatedOk = info.rotWidth * info.rotHeight == info.width * info.height;
    if (!sizeOk || !formatOk || !orientationOk || !rotatedOk) std::abort();
  }
  taven_sim::ResetCaptures();
  return 0;
}
