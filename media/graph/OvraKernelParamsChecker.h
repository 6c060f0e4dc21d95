// The picture limits that graph kernels enforce before they build an
// executor: the usual resolution range, a wider one reaching 32768 in both
// directions, and three sets of accepted pixel formats (the RGB layouts of
// graph tensors for sources and destinations, and the YUV formats).
//
// Kernels reach it through the check operations of OvraKernel, which fetch
// GetChecker() and forward. Every refusal is logged and reported as
// "EN0001" {value, param, reason} on behalf of the check, so the caller only
// returns its failure; a check makes at most one refusal (the format before
// the size, the width before the height).
//
// Thread-safe: stateless; the format sets are built at load and read-only
// afterwards, and the one checker is made on first use.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"

namespace Ovra {

class OvraKernelParamsChecker {
 public:
  // The one checker, made on the first call.
  static const OvraKernelParamsChecker& GetChecker();

  // Width in [6, 4096], height in [4, 8192].
  bool CheckResolutionLimit(uint32_t width, uint32_t height) const;
  // Width in [6, 32768], height in [4, 32768].
  bool Check32kResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckSupportedSrcFormat(ko_pixel_format format) const;
  bool CheckSupportedDstFormat(ko_pixel_format format) const;
  bool CheckSupportedYUVFormat(ko_pixel_format format) const;
  // The format set, then the resolution range, of a source or destination.
  bool CheckSrcPicParams(const ko_vpc_pic_info& pic) const;
  bool Check32kSrcPicParams(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicParams(const ko_vpc_pic_info& pic) const;
  bool Check32kDstPicParams(const ko_vpc_pic_info& pic) const;

 private:
  OvraKernelParamsChecker() = default;
};

}  // namespace Ovra
