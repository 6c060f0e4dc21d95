// RgbToGrayscaleExecutor: an RGB picture to grey. With one output channel a
// single conversion pass writes the grey destination; with three channels
// and the caller's buffer two passes run in one task: pass 0 converts into a
// single-channel intermediate picture in the buffer, pass 1 reads it as the
// first plane of a planar picture and copies it into the three channels of
// the destination.
//
// The pass count alone picks the branch, so an executor left with one pass
// (three channels without a buffer, another channel count) converts into
// the destination and never writes the unset intermediate picture.
//
// Owns no memory (the buffer is the caller's); not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class RgbToGrayscaleExecutor : public OperatorExecutor {
 public:
  RgbToGrayscaleExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~RgbToGrayscaleExecutor() override;

  // Stores the channel count; 3 with a buffer makes two passes over the
  // intermediate picture in `buffer`. Never fails.
  void SetRgbToGrayscaleParams(int outputChannelNum, void* buffer);
  // The intermediate picture from the destination: the buffer, the
  // destination's size and height stride, one sample a pixel (format 0 of
  // width-stride width, or 138 of width x 4 for a floating-point
  // destination), buffer size width stride x height stride.
  void UpdateGrayscalePicInfo();
  // The intermediate as pass 1 reads it: format 69 (or 1006), for good.
  void UpdateGrayscalePicFmt();

  void GenCscCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  void GenCopyChnCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  int OutputChannelNum() const { return outputChannelNum_; }
  uint64_t GrayBuffer() const { return grayBuffer_; }
  const ko_vpc_pic_info& GrayPic() const { return grayPic_; }

 private:
  // Whether the destination is 8-bit RGB (12 or 69).
  bool HasU8Dst() const;

  int32_t outputChannelNum_ = 1;
  uint64_t grayBuffer_ = 0;
  ko_vpc_pic_info grayPic_{};
};

}  // namespace Vpc
}  // namespace Ovra
