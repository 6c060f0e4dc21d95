// libFuzzer target of the JPEG marker parser (JpegdParser::JpegdGetVpuConfig):
// any bytes end in one of the parser's codes without reading outside them;
// an accepted stream gives a configuration whose stream range lies inside
// the stream and whose crop window lies inside the decoded picture, and,
// when the header analysis accepts the stream too, the strides of the
// picture the analysis read (the launches size the output buffer by them). The
// requested output format, precision mode and orientation follow from the
// input's size (jpegd_parser_request.h). No output buffer
// exists: the simulated device refuses the chroma fill of a grey picture,
// whose failure path runs instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/JpegdParser.h"
#include "jpeg/JpegdSoftDec.h"
#include "jpegd_parser_request.h"
#include "taven_sim/sim.h"

namespace {

constexpr uint64_t kStreamDeviceAddr = 0x100000000ull;

bool Known(uint32_t ret) {
  return ret == 0 || ret == 0xFFFFFFFFu || ret == 0xA0058003u || ret == 0xA0058006u || ret == 0xA0058015u;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::EnableAllLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  taven_sim::FailCalls("rtMemset", -1, 1);
  Ovra::Jpegd::TaskInfo task{};
  task.stream.addr = reinterpret_cast<uintptr_t>(bytes.data());
  task.stream.len = static_cast<uint32_t>(size);
  task.streamAddr = kStreamDeviceAddr;
  const ovra_fuzz::JpegdParserRequest request = ovra_fuzz::JpegdParserRequestFor(size);
  Ovra::Jpegd::SetPixelFormatBits(task.outPicInfo.picInfo, request.outputFormat);
  task.precisionMode = request.precisionMode;
  task.outPicInfo.rotateInfo.orientation = request.orientation;

  Ovra::Jpegd::JpegdConfig config;
  Ovra::Jpegd::JpegdParser parser(task);
  const uint32_t ret = parser.JpegdGetVpuConfig(config, task);
  if (!Known(ret)) std::abort();
  if (ret == 0) {
    const bool rangeOk = config.streamStart < config.streamEnd && config.streamEnd <= kStreamDeviceAddr + size;
    const bool cropOk = config.cropX0 <= config.cropX1 && config.cropX1 < config.width &&
                        config.cropY0 <= config.cropY1 && config.cropY1 < config.height;
    const bool sizeOk = task.outPicInfo.picInfo.width <= config.width && task.outPicInfo.picInfo.height <= config.height;
    if (!rangeOk || !cropOk || !sizeOk) std::abort();
    Ovra::Jpegd::JpegdInfo info{};
    if (Ovra::Jpegd::JpegdSoftDec().ParseStream(task.stream, info) == 0 &&
        (task.widthStride != info.widthStride || task.heightStride != info.heightStride)) {
      std::abort();
    }
  }
  taven_sim::ResetCaptures();  // and the fault
  return 0;
}
