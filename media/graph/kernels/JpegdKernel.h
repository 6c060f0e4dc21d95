// The kernel of the "DecodeJpeg", "DecodeAndCropJpeg" operators, registered under these types while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "jpeg/JpegdProcessor.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_DECODE_JPEG_Kernel_Reg;
extern KO_API bool g_DECODE_AND_CROP_JPEG_Kernel_Reg;

class JpegdKernel : public OvraKernel {
 public:
  JpegdKernel();
  ~JpegdKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;

 protected:
  // The process-wide JPEG decode processor, taken at construction (null when
  // the run mode has none).
  std::shared_ptr<Jpegd::JpegdProcessor> jpegdProcessor_;
};

}  // namespace Ovra
