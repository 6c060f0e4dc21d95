// The kernel of the "DecodeJpeg" and "DecodeAndCropJpeg" operators,
// registered under both types while the library loads. Input 0 holds a
// 16-byte head (offset and length of the JPEG bytes, unsigned 64-bit each)
// followed by the stream; the JPEG processor decodes it into workspace 0
// (entries 0 and 1, argument slices 0 and 1) and the vision engine crops the
// decoded picture into output 0 (entry 2, slice 2): the whole output size
// from (0, 0) for "DecodeJpeg", the window of input 1 (top, left, height,
// width as unsigned 32-bit values) for "DecodeAndCropJpeg". Output 0 is laid
// out by string attribute 6.
//
// Workspace 0 must hold the decoded picture: "DecodeJpeg" sizes it from
// output 0's strides, "DecodeAndCropJpeg" from the JPEG header read on the
// host; a build reads the header too and refuses a JPEG whose decoded
// picture exceeds what the size query answers, before the JPEG processor
// runs. The stream must lie inside input 0's data.
//
// A kernel object serves one request on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "jpeg/JpegdProcessor.h"
#include "ko_common.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_DECODE_JPEG_Kernel_Reg;
extern KO_API bool g_DECODE_AND_CROP_JPEG_Kernel_Reg;

class JpegdKernel : public OvraKernel {
 public:
  // Bytes of one argument slice.
  static constexpr uint32_t kArgsSliceBytes = 20480;
  // Bytes of input 0's head: the stream's offset and length.
  static constexpr uint64_t kStreamHeadBytes = 16;

  // What BuildOvraArgs reads, all zero at creation.
  struct Params {
    // host_addr, device_addr and device_data_len; the rest stays 0.
    ko_img_stream_enhance stream;
    ko_vdec_pic_info decodedPic;  // rewritten by the JPEG processor
    ko_vpc_pic_info vpcSrc;
    ko_vpc_crop_region_info cropOut;
    ko_vpc_crop_region cropWindow;
    bool hasCrop;
    bool sizing;  // set by the size query: no device address is looked up
  };

  JpegdKernel();
  ~JpegdKernel() override;

  // The stream, the decoded picture in workspace 0, output 0, the crop
  // window ("DecodeAndCropJpeg"), then the header and workspace 0's bound.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // "DecodeJpeg": output 0's strides aligned to 64 x 16, times 3;
  // "DecodeAndCropJpeg": the same of the JPEG header's size. A size beyond
  // 32 bits is refused ("workspace size"). size is untouched on failure.
  int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) override;
  // Entries 0 and 1 by the JPEG processor, entry 2 by the vision processor;
  // sqeNum becomes 3 once the JPEG processor wrote its two. 0, -1 after a
  // refusal, or the failing processor's code.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  int GetJpegStreamInfo(const std::shared_ptr<OvraOpsDesc>& desc);
  int GetJpegPicInfo(const std::shared_ptr<OvraOpsDesc>& desc);
  void GetVpcSrcPic();
  int GetCropConfig(const gxrt::OvraContext* context);
  // Width, height, strides and buffer size of the decoded picture from the
  // stream's header. -1 after "Fail to read jpeg head.", or after the
  // "workspace size" refusal of a buffer size beyond 32 bits (nothing
  // written then).
  int UpdatePicInfoByJpegHeader();
  void UpdateVpcCropInfo();

  const Params& GetParams() const { return params_; }

 protected:
  // The process-wide JPEG decode processor, taken at construction (null when
  // the run mode has none).
  std::shared_ptr<Jpegd::JpegdProcessor> jpegdProcessor_;

 private:
  // The header's width and height; false (nothing written) when the
  // library refused the stream.
  bool ReadHeaderSize(uint32_t& width, uint32_t& height) const;

  Params params_{};
};

}  // namespace Ovra
