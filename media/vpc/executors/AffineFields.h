// The picture fields of the 2-D affine (and remap) block, which the affine
// warp and the stitching remap fill alike: mode, sampling, source size,
// destination size, address and stride, border. The fill values and the
// table or matrix fields stay each executor's.
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"

namespace Ovra {
namespace Vpc {

constexpr uint32_t kAffineMode2d = 3;

// The destination of one affine step: its size, device address and row bytes.
struct AffineTarget {
  uint32_t width;
  uint32_t height;
  uint64_t address;
  uint32_t stride;
};

// Interpolation 1 samples the nearest pixel, any other value bilinearly.
inline void FillAffine2D(Affine& affine, const ko_transform_config& config, const ko_vpc_pic_info& src,
                         const AffineTarget& dst) {
  affine.affineMode = kAffineMode2d;
  affine.is2d = 1;
  affine.bilinear = config.interpolation != 1 ? 1 : 0;
  affine.srcHeightM1 = src.picture_height - 1;
  affine.srcWidthM1 = src.picture_width - 1;
  affine.dstHeightM1 = dst.height - 1;
  affine.dstWidthM1 = dst.width - 1;
  affine.dstAddrLow = static_cast<uint32_t>(dst.address);
  affine.dstAddrHigh = static_cast<uint32_t>(dst.address >> 32);
  affine.dstStride = dst.stride;
  affine.borderType = config.border_type;
}

}  // namespace Vpc
}  // namespace Ovra
