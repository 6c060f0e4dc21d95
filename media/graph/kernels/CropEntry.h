// What the kernels over the crop/resize/padding executor ("Crop",
// "CropAndResize", "ImgCrop", "PadV3D") share in their entry step: ten task
// groups, the batch crop-and-resize regions of their paste regions, and the
// TLV area.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/OvraKernel.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// The task groups of a crop executor's batch TLV list.
constexpr uint32_t kCropTaskGroupNum = 10;

// The batch setter's regions of `count` paste regions (their paste offsets,
// 0 in these kernels, are not passed on).
inline std::vector<ko_vpc_crop_resize_region> CropResizeRegionsOf(const ko_vpc_crop_resize_paste_region* regions,
                                                                  uint32_t count) {
  std::vector<ko_vpc_crop_resize_region> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    out[i].dest_pic_info = regions[i].dest_pic_info;
    out[i].crop_region = regions[i].crop_region;
    out[i].resize_info = regions[i].resize_info;
  }
  return out;
}

// The TLV area of a crop entry: the whole slice (argsSize / 10) when some
// output is split into stripes; otherwise the slice capped at 8192 bytes,
// or (fixedUnsplit) 8192 bytes whatever the slice.
inline uint32_t CropTlvSize(const OvraSqeInfoInter& sqeInfo, bool split, bool fixedUnsplit) {
  const uint32_t slice = sqeInfo.argsSize / OvraKernel::kArgsSliceNum;
  if (split) return slice;
  return fixedUnsplit ? OvraKernel::kUnsplitTlvBytes : std::min(slice, OvraKernel::kUnsplitTlvBytes);
}

}  // namespace Ovra
