// Graph engine value types: tensor formats, YUV sub-formats and element types.
//
// A tensor format carries its primary format in the low 8 bits and, for the
// two YUV primaries, a sub-format in bits 8 to 23 (45 | 1 << 8 is a YUV tensor
// of sub-format 1). Callers may hold any 32-bit value in these types, so each
// has a fixed underlying type.
#pragma once

#include <cstdint>

namespace gx {

enum Format : int32_t {
  FORMAT_NCHW = 0,
  FORMAT_NHWC = 1,
  FORMAT_ND = 2,
  FORMAT_YUV = 45,
  FORMAT_YUV_A = 46,
};

// Layout of a YUV tensor (bits 8 to 23 of its format).
enum YUVSubFormat : int32_t {
  YUV_SUB_NONE = 0,
  YUV_SUB_SP_420 = 1,
  YUV_SUB_SP_420_VU = 2,
  YUV_SUB_SP_422 = 3,
  YUV_SUB_SP_422_VU = 4,
  YUV_SUB_SP_440 = 5,
  YUV_SUB_SP_440_VU = 6,
  YUV_SUB_SP_444 = 7,
  YUV_SUB_SP_444_VU = 8,
  YUV_SUB_PACKED_YUYV = 9,
  YUV_SUB_PACKED_YVYU = 10,
  YUV_SUB_PACKED_444 = 11,
  YUV_SUB_PLANAR_444 = 12,
  YUV_SUB_SINGLE_PLANE = 13,
};

// Element type of a tensor.
enum DataType : int32_t {
  DT_FLOAT = 0,
  DT_FLOAT16 = 1,
  DT_INT8 = 2,
  DT_INT32 = 3,
  DT_UINT8 = 4,
  DT_INT16 = 6,
  DT_UINT16 = 7,
  DT_UINT32 = 8,
  DT_INT64 = 9,
  DT_UINT64 = 10,
  DT_DOUBLE = 11,
  DT_BF16 = 27,
};

// The primary format of a tensor format (its low 8 bits).
constexpr int32_t PrimaryFormatOf(int32_t format) { return format & 0xFF; }
// The sub-format of a YUV tensor format (bits 8 to 23).
constexpr int32_t SubFormatOf(int32_t format) { return (format >> 8) & 0xFFFF; }
// A YUV tensor format from its primary and its sub-format.
constexpr Format MakeYuvFormat(int32_t primary, int32_t sub) { return static_cast<Format>(primary | (sub << 8)); }

}  // namespace gx
