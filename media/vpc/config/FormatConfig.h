// Per-format facts of the vision pipeline (VPC) of the newer chip editions.
//
// FormatConfig maps every public picture format (a ko_pixel_format value) that
// the pipeline handles to the pipeline's own format code (VpcPictureFormat)
// and a component-order class (ImageRankType), and answers, per VPC format,
// the element format of each of its three planes, the chroma steps, the UV
// down-sampling coefficients, the UV up-sampling switch, the read-port data
// units and how plane strides follow from the width stride. The configuration
// builders, the vision task checker and the executors read these facts.
//
// The four tables are constant data, complete before the first call (nothing
// is built at load). No lookup fails: a picture format missing from the table
// answers VPC format 0 and rank 0; a key missing from a table answers the
// documented default and writes one info line (tag "VPC", only when the info
// level is enabled) naming the picture format that was asked for.
//
// Planes: 0 and 1 select that plane; any other value selects plane 2.
// Directions: 0 selects the width step; any other value the height step.
//
// Thread-safe: every lookup only reads constant data.
#pragma once

#include <array>
#include <cstdint>

namespace Ovra {
namespace Vpc {

// The pipeline's format code of a picture. Any 32-bit value may be held; the
// named codes are the ones other code refers to by meaning (the kernel formats
// and the planar layouts), the others are used by number.
enum VpcPictureFormat : uint32_t {
  VPC_FMT_YUV420_SEMI_PLANAR = 0,
  VPC_FMT_YUV422_SEMI_PLANAR = 1,
  VPC_FMT_YUV444_SEMI_PLANAR = 2,
  VPC_FMT_YUV440_SEMI_PLANAR = 3,
  VPC_FMT_YUV411_SEMI_PLANAR = 4,
  VPC_FMT_YUV420_PLANAR = 16,
  VPC_FMT_YUV422_PLANAR = 17,
  VPC_FMT_YUV444_PLANAR = 18,
  VPC_FMT_YUV440_PLANAR = 19,
  VPC_FMT_YUV411_PLANAR = 20,
  VPC_FMT_RGB888_PLANAR = 32,
  VPC_FMT_RGB_FP32_PLANAR = 34,
  VPC_FMT_YUV422_PACKED = 48,
  VPC_FMT_YUV444_PACKED = 49,
  VPC_FMT_RGB888_PACKED = 64,
  VPC_FMT_XRGB8888_PACKED = 65,
  VPC_FMT_RGB_FP32_PACKED = 67,
  VPC_FMT_YUV400 = 80,
  VPC_FMT_GRAY_FP32 = 82,
};

// Element format of one plane. Codes 0 to 6 and 15 are element widths of 1,
// 2, 3, 4, 6, 8, 12 and 2 bytes; IDEL marks a plane (or port) that is not used.
enum VpcPixelFormat : uint32_t {
  VPC_PIXEL_FMT_IDEL = 100,
};

// Component-order class of a picture format; selects the swap patterns.
enum ImageRankType : uint32_t {
  IMAGE_RANK_NV12 = 0,
  IMAGE_RANK_NV21 = 1,
  IMAGE_RANK_NONE = 100,  // one component: nothing to swap
};

// Directions of GetPixelStep.
constexpr uint32_t kWidthStep = 0;
constexpr uint32_t kHeightStep = 1;

using UvDownCoeff = std::array<uint32_t, 6>;

// Row of the picture-format table.
struct ImageFmtInfo {
  VpcPictureFormat vpcFmt;
  ImageRankType rank;
};

// Row of the VPC format table.
struct VpcFmtInfo {
  std::array<VpcPixelFormat, 3> pixelFmt;  // planes 0, 1, 2
  std::array<uint32_t, 2> pixelStep;       // width step, height step of planes 1 and 2
  UvDownCoeff uvDownCoeff;                 // input-stage UV down-sampling filter
  bool uvupEn;                             // input-stage UV up-sampling when the format decides
  std::array<uint32_t, 3> du;              // read-port data unit of planes 0, 1, 2
  uint32_t strideMode;                     // 1: every plane has the width stride of plane 0
};

// Component swap of the input stage and of the output stages. A pattern packs
// four 2-bit component indices, position 0 in the lowest bits (0xE4: identity).
struct Swap {
  bool swapEn;
  uint32_t in0Swap;
  uint32_t outSwap;
};

class FormatConfig {
 public:
  // The process-wide instance (static storage; never destroyed before exit).
  static const FormatConfig& GetInstance();

  // VPC format of a picture format; 0 when the format is not in the table.
  VpcPictureFormat TransToVpcFmt(uint32_t fmt) const;
  // Rank of a picture format; 0 when the format is not in the table.
  ImageRankType GetImgFmtRank(uint32_t fmt) const;

  // Facts of the VPC format of `fmt` (TransToVpcFmt first); defaults when the
  // VPC format has no row: IDEL, 11, 1, 0 0 128 128 0 0, false.
  VpcPixelFormat GetPixelFmt(uint32_t fmt, uint32_t plane) const;
  uint32_t GetDu(uint32_t fmt, uint32_t plane) const;
  uint32_t GetPixelStep(uint32_t fmt, uint32_t direction) const;
  UvDownCoeff GetUvDownCoeff(uint32_t fmt) const;
  bool GetUvupEn(uint32_t fmt) const;
  // Swap of the rank of `fmt` (GetImgFmtRank first); {false, 0xE4, 0xE4} when
  // the rank has no row.
  Swap GetSwapCfg(uint32_t fmt) const;

  // Plane 0: width (height); other planes: divided by the width (height) step.
  uint32_t GetLineSize(uint32_t width, uint32_t fmt, uint32_t plane) const;
  uint32_t GetFrameHeight(uint32_t height, uint32_t fmt, uint32_t plane) const;
  // Stride of a plane: plane 0, and every plane of a format with strideMode 1,
  // have the width stride; the others widthStride x element bytes / width
  // step (32-bit, division last); 0 for a plane that does not exist.
  uint32_t GetStride(uint32_t widthStride, uint32_t fmt, uint32_t plane) const;
  // Byte offset of column x in a plane: x x element bytes, divided by the
  // width step for planes other than 0 (32-bit, division last).
  uint32_t GetOffset(uint32_t x, uint32_t fmt, uint32_t plane) const;
  // Least width stride of plane 0: GetOffset(width, fmt, 0).
  uint32_t CalcWidthStride(uint32_t width, uint32_t fmt) const;
  // The height, rounded up to even when the height step is 2.
  uint32_t CalcHeightStride(uint32_t height, uint32_t fmt) const;

  FormatConfig(const FormatConfig&) = delete;
  FormatConfig& operator=(const FormatConfig&) = delete;

 private:
  constexpr FormatConfig() = default;
};

}  // namespace Vpc
}  // namespace Ovra
