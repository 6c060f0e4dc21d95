// The older internal records of namespace ovra: what the upper-case KO_MPI_*
// operations take, what the PellV1 proxies copy into host-device messages and
// what the managers hand to their video delegates. They travel unchanged in
// host-device messages and into the on-device adapter library, so every
// offset, width and gap is part of the format. Several share the layout of a
// public record and are passed through unchanged; the static_asserts at the
// end pin those pairs.
//
// Records that only the proxies and adapter wrappers copy as blocks are
// declared here by name and completed with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ko_common.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "ko_mpi_vpc.h"
#include "ovra_err_code.h"

namespace ovra {

// ---------------------------------------------------------------------------
// Enumerations. Those that share the values of a public enumeration are
// passed through unchanged; only the values the library itself names are
// listed.

// Module id of the media error-code scheme.
enum koMOD_ID_E : uint32_t {
  KO_ID_SYS = kModSys,
  KO_ID_RGN = kModRgn,
  KO_ID_VDEC = kModVdec,
  KO_ID_VPC = kModVpc,
  KO_ID_VENC = kModVenc,
  KO_ID_PNGD = kModPngd,
};

// Colour-conversion matrix selector (values of ko_csc_matrix).
enum koCSC_MATRIX_E : uint32_t {
  CSC_MATRIX_USER = 100,
};

// Stream payload types (values of ko_payload_type).
enum PAYLOAD_TYPE_E : uint32_t {
  PT_JPEG = 26,
  PT_H264 = 96,
  PT_H265 = 265,
  PT_PNG = 268,
};

// Pixel formats (values of ko_pixel_format).
enum koPIXEL_FORMAT_E : uint32_t {
  PIXEL_FORMAT_UNKNOWN = 10000,
};

// Decoder display mode (values of ko_video_display_mode).
enum koVIDEO_DISPLAY_MODE_E : uint32_t {};

// Sample bit width.
enum koDATA_BITWIDTH_E : uint32_t {
  DATA_BITWIDTH_8 = 0,
  DATA_BITWIDTH_10 = 1,
};

// Boolean of the legacy operations (values of ko_bool).
enum KO_BOOL : uint32_t {
  KO_FALSE = 0,
  KO_TRUE = 1,
};

// Encoder scene mode (values of ko_venc_scene_mode).
enum koVENC_SCENE_MODE_E : uint32_t {};

// Rate-control mode that the legacy implementations record per channel.
enum koVENC_RC_MODE_E : uint32_t {
  VENC_RC_MODE_H264_CBR = 1,
  VENC_RC_MODE_H264_VBR = 2,
  VENC_RC_MODE_H264_AVBR = 3,
  VENC_RC_MODE_H264_QVBR = 4,
  VENC_RC_MODE_H264_CVBR = 5,
  VENC_RC_MODE_H265_CBR = 11,
  VENC_RC_MODE_H265_VBR = 12,
  VENC_RC_MODE_H265_AVBR = 13,
  VENC_RC_MODE_H265_QVBR = 14,
  VENC_RC_MODE_H265_CVBR = 15,
  VENC_RC_MODE_NONE = 18,  // nothing recorded for the channel
};

// ---------------------------------------------------------------------------
// System.

struct koCSC_COEFFICIENT_S {
  double csc_coef[24];
};
static_assert(sizeof(koCSC_COEFFICIENT_S) == 192, "koCSC_COEFFICIENT_S layout");

// One event of the user-space event poll: the interest mask in a control
// call, the reported readiness in a wait result (bit 0 results queued, bit 31
// edge-triggered registration), and a user value returned unchanged.
struct koOVRA_EPOLL_EVENT_S {
  uint32_t events;
  uint64_t data;
};
static_assert(sizeof(koOVRA_EPOLL_EVENT_S) == 16, "koOVRA_EPOLL_EVENT_S layout");
static_assert(offsetof(koOVRA_EPOLL_EVENT_S, data) == 8, "koOVRA_EPOLL_EVENT_S layout");

// ---------------------------------------------------------------------------
// Decode.

// Image information of the upper-case media operations.
struct koIMG_INFO_S {
  uint32_t u32Width;
  uint32_t u32Height;
  uint32_t u32WidthStride;
  uint32_t u32HeightStride;
  uint32_t u32ImgBufSize;
  uint32_t enPixelFormat;
};
static_assert(sizeof(koIMG_INFO_S) == 24, "koIMG_INFO_S layout");
static_assert(offsetof(koIMG_INFO_S, u32ImgBufSize) == 16, "koIMG_INFO_S layout");

struct koVDEC_CHN_ATTR_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Attr[9];
};
static_assert(sizeof(koVDEC_CHN_ATTR_S) == 40, "koVDEC_CHN_ATTR_S layout");

// One decode input stream.
struct koVDEC_STREAM_S {
  uint32_t u32Len;
  uint32_t u32Reserved0;
  uint64_t u64TimeStamp;
  uint32_t u32Flags;
  uint32_t u32EndOfStream;
  uint32_t u32FrameEnd;
  uint32_t u32Reserved1;
  uint64_t u64Addr;
};
static_assert(sizeof(koVDEC_STREAM_S) == 40, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u64TimeStamp) == 8, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32Flags) == 16, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32EndOfStream) == 20, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32FrameEnd) == 24, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u64Addr) == 32, "koVDEC_STREAM_S layout");

struct koVDEC_PIC_INFO_S {
  uint32_t u32Width;
  uint32_t u32Height;
  uint32_t u32WidthStride;
  uint32_t u32HeightStride;
  koPIXEL_FORMAT_E enPixelFormat;
  uint32_t u32Reserved0;
  uint64_t u64VirAddr;
  uint32_t u32BufferSize;
  int16_t s16OffsetTop;
  int16_t s16OffsetBottom;
  int16_t s16OffsetLeft;
  int16_t s16OffsetRight;
  uint32_t u32Reserved1;
};
static_assert(sizeof(koVDEC_PIC_INFO_S) == 48, "koVDEC_PIC_INFO_S layout");

// A frame with its metadata: one decoded frame, or a frame to encode. The
// second and third address triples lie the other way round than in the
// public ko_video_frame; bytes 168 to 231 have no public counterpart (an
// encode sets the two words at 224 and 228).
struct koVIDEO_FRAME_INFO_S {
  uint32_t u32Width;
  uint32_t u32Height;
  uint32_t u32FrameFlags;
  koPIXEL_FORMAT_E enPixelFormat;
  uint32_t u32FrameAttr[4];
  uint32_t u32AuxStride[3];
  uint32_t u32WidthStride[3];
  uint32_t u32HeightStride[3];
  uint32_t u32Reserved0;
  uint64_t u64ExtAddr0[3];  // public ext_addr0
  uint64_t u64ExtAddr2[3];  // public ext_addr2
  uint64_t u64ExtAddr1[3];  // public ext_addr1
  uint64_t u64VirAddr[3];
  uint32_t u32Private[14];
  uint32_t u32EncodeHint[2];
  uint32_t u32FrameId;
  uint32_t u32Reserved1;
  uint64_t u64TimeStamp;
  uint64_t u64UserData;
  uint32_t u32Result;
  uint32_t u32Reserved2;
  uint64_t u64ExtInfo0[3];
  uint64_t u64ExtInfo1[2];
  uint64_t u64ExtInfo2[3];
  uint64_t u64ExtInfo3[2];
  uint32_t u32Extra[2];
};
static_assert(sizeof(koVIDEO_FRAME_INFO_S) == 352, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32HeightStride) == 56, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr0) == 72, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr2) == 96, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr1) == 120, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64VirAddr) == 144, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Private) == 168, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32EncodeHint) == 224, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32FrameId) == 232, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64TimeStamp) == 240, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64UserData) == 248, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Result) == 256, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo0) == 264, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo1) == 288, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo2) == 304, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo3) == 328, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Extra) == 344, "koVIDEO_FRAME_INFO_S layout");

// Channel status: the payload type, then counters that the implementations
// fill (word 3, at byte 12, the pictures still pending).
struct koVDEC_CHN_STATUS_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Status[17];
};
static_assert(sizeof(koVDEC_CHN_STATUS_S) == 72, "koVDEC_CHN_STATUS_S layout");

// Channel parameters: words 8 and 12 for JPEG, 8 to 24 for H.264/H.265.
struct koVDEC_CHN_PARAM_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Common;
  uint32_t u32Param[5];
};
static_assert(sizeof(koVDEC_CHN_PARAM_S) == 28, "koVDEC_CHN_PARAM_S layout");

struct koVDEC_PRTCL_PARAM_S {
  uint32_t u32Param[5];
};
static_assert(sizeof(koVDEC_PRTCL_PARAM_S) == 20, "koVDEC_PRTCL_PARAM_S layout");

// ---------------------------------------------------------------------------
// Encode.

struct koVENC_ATTR_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32MaxPicWidth;
  uint32_t u32MaxPicHeight;
  uint32_t u32BufSize;
  uint32_t u32Attr[2];
  uint32_t u32PicWidth;
  uint32_t u32PicHeight;
};
static_assert(sizeof(koVENC_ATTR_S) == 32, "koVENC_ATTR_S layout");

struct koVENC_CHN_ATTR_S {
  koVENC_ATTR_S stVencAttr;
  uint32_t u32CodecAttr[7];
  koVENC_RC_MODE_E enRcMode;  // recorded by the legacy implementations
  uint32_t u32RcAttr[13];
};
static_assert(sizeof(koVENC_CHN_ATTR_S) == 116, "koVENC_CHN_ATTR_S layout");
static_assert(offsetof(koVENC_CHN_ATTR_S, u32CodecAttr) == 32, "koVENC_CHN_ATTR_S layout");
static_assert(offsetof(koVENC_CHN_ATTR_S, enRcMode) == 60, "koVENC_CHN_ATTR_S layout");

struct koVENC_CHN_STATUS_S {
  uint32_t u32Status0;
  uint32_t u32LeftStreamBytes;
  uint32_t u32LeftStreamFrames;
  uint32_t u32CurPacks;
  uint32_t u32Status[3];
  uint32_t u32Reserved;
  uint32_t u32StreamInfo[10];
  uint32_t u32StreamInfoWide;  // widened to 64 bits in the public record
  uint32_t u32StreamInfoTail;
  uint64_t u64StreamInfoExt;
};
static_assert(sizeof(koVENC_CHN_STATUS_S) == 88, "koVENC_CHN_STATUS_S layout");
static_assert(offsetof(koVENC_CHN_STATUS_S, u32StreamInfo) == 32, "koVENC_CHN_STATUS_S layout");
static_assert(offsetof(koVENC_CHN_STATUS_S, u32StreamInfoWide) == 72, "koVENC_CHN_STATUS_S layout");
static_assert(offsetof(koVENC_CHN_STATUS_S, u64StreamInfoExt) == 80, "koVENC_CHN_STATUS_S layout");

// One pack of a legacy stream: the layout of ko_venc_pack.
struct koVENC_PACK_S {
  uint64_t u64PhyAddr;
  uint64_t u64Addr;  // device address of the pack's bytes
  uint32_t u32Len;   // bytes at u64Addr
  uint32_t u32Reserved0;
  uint64_t u64PTS;
  uint32_t bFrameEnd;
  uint32_t u32DataType;
  uint32_t u32Offset;
  uint32_t u32DataNum;
  uint32_t u32PackInfo[24];
};
static_assert(sizeof(koVENC_PACK_S) == 144, "koVENC_PACK_S layout");
static_assert(offsetof(koVENC_PACK_S, u64Addr) == 8, "koVENC_PACK_S layout");
static_assert(offsetof(koVENC_PACK_S, u32Len) == 16, "koVENC_PACK_S layout");

struct koVENC_STREAM_REF_INFO_S {
  uint32_t u32RefWord;
  uint32_t u32RefWide;  // widened to 64 bits in the public record
};

struct koVENC_STREAM_S {
  koVENC_PACK_S* pstPack;
  uint32_t u32PackCount;
  uint32_t u32Seq;
  uint64_t u64InfoCommon;
  uint32_t u32InfoCommonWord;
  uint32_t u32InfoVideo[5];
  uint32_t u32InfoVideoExt[3];
  uint32_t u32InfoH265[3];
  uint32_t u32InfoQuality[4];
  uint64_t u64InfoWide;
  uint32_t u32InfoWord;
  uint32_t u32InfoWidened;  // widened to 64 bits in the public record
  koVENC_STREAM_REF_INFO_S astRefInfo[8];
  uint32_t u32InfoTail[52];
  uint32_t u32InfoEnd[2];
};
static_assert(sizeof(koVENC_STREAM_S) == 384, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32PackCount) == 8, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u64InfoCommon) == 16, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoVideo) == 28, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoH265) == 60, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u64InfoWide) == 88, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoWidened) == 100, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, astRefInfo) == 104, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoTail) == 168, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoEnd) == 376, "koVENC_STREAM_S layout");

// An image data buffer (JPEG encode output, PNG input).
struct koIMAGE_STREAM_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Reserved0;
  uint64_t u64Addr;
  uint32_t u32Len;
  uint32_t u32Reserved1;
  uint64_t u64Reserved2[2];
};
static_assert(sizeof(koIMAGE_STREAM_S) == 40, "koIMAGE_STREAM_S layout");
static_assert(offsetof(koIMAGE_STREAM_S, u64Addr) == 8, "koIMAGE_STREAM_S layout");
static_assert(offsetof(koIMAGE_STREAM_S, u32Len) == 16, "koIMAGE_STREAM_S layout");

struct koVENC_JPEG_PARAM_S {
  uint32_t u32Qfactor;
  uint8_t u8YQt[64];
  uint8_t u8CbQt[64];
  uint8_t u8CrQt[64];
  uint32_t u32QtFlag;
};
static_assert(sizeof(koVENC_JPEG_PARAM_S) == 200, "koVENC_JPEG_PARAM_S layout");

struct koVENC_RC_PARAM_S {
  uint32_t u32RcTable[3][16];
  uint32_t u32RcCommon[5];
  uint32_t u32ModeParam[15];
};
static_assert(sizeof(koVENC_RC_PARAM_S) == 272, "koVENC_RC_PARAM_S layout");
static_assert(offsetof(koVENC_RC_PARAM_S, u32ModeParam) == 212, "koVENC_RC_PARAM_S layout");

// Records that the proxies and adapter wrappers copy as blocks; no field is
// read on the host.
struct koVENC_RECV_PIC_PARAM_S {
  int32_t s32RecvPicNum;
};
static_assert(sizeof(koVENC_RECV_PIC_PARAM_S) == 4, "koVENC_RECV_PIC_PARAM_S layout");

struct koVENC_MODPARAM_S {
  uint32_t u32Param[7];
};
static_assert(sizeof(koVENC_MODPARAM_S) == 28, "koVENC_MODPARAM_S layout");

struct koVENC_CHN_PARAM_S {
  uint32_t u32Param[11];
};
static_assert(sizeof(koVENC_CHN_PARAM_S) == 44, "koVENC_CHN_PARAM_S layout");

// JPEG Huffman tables (the public tables of ko_venc_jpeg_huffman_param),
// followed by ten bytes the public record does not have.
struct koVENC_JPEG_DC_TABLE_S {
  uint8_t u8Bits[16];
  uint8_t u8Val[12];
};
struct koVENC_JPEG_AC_TABLE_S {
  uint8_t u8Bits[16];
  uint8_t u8Val[162];
};
struct koVENC_JPEG_HUFFMAN_PARAM_S {
  koVENC_JPEG_DC_TABLE_S stDcTable[3];
  koVENC_JPEG_AC_TABLE_S stAcTable[3];
  uint8_t u8Reserved[10];
};
static_assert(sizeof(koVENC_JPEG_HUFFMAN_PARAM_S) == 628, "koVENC_JPEG_HUFFMAN_PARAM_S layout");
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, stAcTable) == 84, "koVENC_JPEG_HUFFMAN_PARAM_S layout");
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, u8Reserved) == 618, "koVENC_JPEG_HUFFMAN_PARAM_S layout");

// ---------------------------------------------------------------------------
// PNG decode.

// A picture description (layout of ko_pic_info).
struct koPIC_INFO_S {
  uint64_t u64PictureAddress;
  uint32_t u32PictureBufferSize;
  uint32_t u32PictureWidth;
  uint32_t u32PictureHeight;
  uint32_t u32PictureWidthStride;
  uint32_t u32PictureHeightStride;
  koPIXEL_FORMAT_E enPictureFormat;
};
static_assert(sizeof(koPIC_INFO_S) == 32, "koPIC_INFO_S layout");

// PNG decode channel attributes: read by the device only; the host passes
// them on unchanged.
struct koPNGD_CHN_ATTR_S {
  uint32_t u32Attr[10];
};
static_assert(sizeof(koPNGD_CHN_ATTR_S) == 40, "koPNGD_CHN_ATTR_S layout");

// ---------------------------------------------------------------------------
// Vision.

struct koVPC_PIC_INFO {
  uint64_t u64PicAddr;
  uint32_t u32PicBufferSize;
  uint32_t u32PicWidth;
  uint32_t u32PicHeight;
  uint32_t u32PicWidthStride;
  uint32_t u32PicHeightStride;
  koPIXEL_FORMAT_E enPicFormat;
};
static_assert(sizeof(koVPC_PIC_INFO) == 32, "koVPC_PIC_INFO layout");

struct koVPC_SCALAR_S {
  double dVal[4];
};

struct koVPC_MAKE_BORD_INFO {
  uint32_t u32Top;
  uint32_t u32Bottom;
  uint32_t u32Left;
  uint32_t u32Right;
  uint32_t enBorderType;
  koVPC_SCALAR_S stScalarValue;
};
static_assert(sizeof(koVPC_MAKE_BORD_INFO) == 56, "koVPC_MAKE_BORD_INFO layout");

// The channel attributes, passed through unread: the layout of
// ko_vpc_chn_attr.
struct koVPC_CHN_ATTR_S {
  uint32_t u32AttrWord[3];
};
static_assert(sizeof(koVPC_CHN_ATTR_S) == sizeof(ko_vpc_chn_attr), "koVPC_CHN_ATTR_S layout");
static_assert(offsetof(koVPC_CHN_ATTR_S, u32AttrWord) == offsetof(ko_vpc_chn_attr, attr_word),
              "koVPC_CHN_ATTR_S layout");

static_assert(sizeof(koVPC_CHN_ATTR_S) == 12, "koVPC_CHN_ATTR_S travels as 12 bytes");

// The region records of the crop, crop-resize, paste and border operations:
// the layouts of their public twins, copied unchanged onto the wire.
struct koVPC_CROP_REGION {
  uint32_t u32TopOffset;
  uint32_t u32LeftOffset;
  uint32_t u32CropWidth;
  uint32_t u32CropHeight;
};

struct koVPC_RESIZE_INFO {
  uint32_t u32ResizeWidth;
  uint32_t u32ResizeHeight;
  uint32_t u32Interpolation;
};

struct koVPC_CROP_INFO {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
};
static_assert(sizeof(koVPC_CROP_INFO) == 48, "koVPC_CROP_INFO layout");

struct koVPC_CROP_RESIZE_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
};
static_assert(sizeof(koVPC_CROP_RESIZE_REGION) == 64, "koVPC_CROP_RESIZE_REGION layout");

struct koVPC_CROP_RESIZE_PASTE_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
  uint32_t u32DestTopOffset;
  uint32_t u32DestLeftOffset;
};
static_assert(sizeof(koVPC_CROP_RESIZE_PASTE_REGION) == 72, "koVPC_CROP_RESIZE_PASTE_REGION layout");

struct koVPC_CROP_RESIZE_BORDER_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
  uint32_t u32DestTopOffset;
  uint32_t u32DestLeftOffset;
  uint32_t enBorderType;
  koVPC_SCALAR_S stScalarValue;
};
static_assert(sizeof(koVPC_CROP_RESIZE_BORDER_REGION) == 104, "koVPC_CROP_RESIZE_BORDER_REGION layout");
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, stScalarValue) == 72,
              "koVPC_CROP_RESIZE_BORDER_REGION layout");

// The colour-conversion option of the second conversion operation.
struct VPC_CSC_CONF {
  uint32_t u32CscAlpha;
  uint32_t u32Reserved[4];
};
static_assert(sizeof(VPC_CSC_CONF) == 20, "VPC_CSC_CONF layout");

// Three 256-entry 8-bit tables of the histogram equalisation.
struct VPC_LUT_REMAP {
  uint8_t u8LutMap[3][256];
};
static_assert(sizeof(VPC_LUT_REMAP) == 768, "VPC_LUT_REMAP layout");

// Completed with the adapter wrapper.
struct koVPC_CROP_RESIZE_RESIZE_PASTE_REGION;
struct KO_ROUNDVIEW_STITCH_PARA;
struct KO_ROUNDVIEW_STITCH_PIC_PARA;
struct KO_VPC_WORKSPACE_PARAM;
struct KO_POINT_PAIR_INFO;
struct KO_REMAP_LUT;
struct KO_MAP_PARAM;
struct KO_WARP_TRANSFORM_PARAM;

// The histogram of the legacy calc-hist slot: three 256-entry count tables,
// the layout of ko_vpc_histogram_config.
struct VPC_HISTOGRAM_CONFIG_S {
  uint32_t u32Hist[3][256];
};
static_assert(sizeof(VPC_HISTOGRAM_CONFIG_S) == sizeof(ko_vpc_histogram_config), "histogram passed unchanged");
static_assert(sizeof(VPC_HISTOGRAM_CONFIG_S) == 3072, "the histogram result copy writes 3072 bytes");

// ---------------------------------------------------------------------------
// Public and internal records passed through unchanged: one layout each.

static_assert(sizeof(koMOD_ID_E) == sizeof(ko_mod_id), "module id passed unchanged");
static_assert(sizeof(koCSC_MATRIX_E) == sizeof(ko_csc_matrix), "matrix selector passed unchanged");
static_assert(sizeof(koCSC_COEFFICIENT_S) == sizeof(ko_csc_coefficient), "coefficients passed unchanged");
static_assert(sizeof(PAYLOAD_TYPE_E) == sizeof(ko_payload_type), "payload type passed unchanged");
static_assert(sizeof(koPIXEL_FORMAT_E) == sizeof(ko_pixel_format), "pixel format passed unchanged");
static_assert(sizeof(koVIDEO_DISPLAY_MODE_E) == sizeof(ko_video_display_mode), "display mode passed unchanged");
static_assert(sizeof(KO_BOOL) == sizeof(ko_bool), "boolean passed unchanged");
static_assert(sizeof(koVENC_SCENE_MODE_E) == sizeof(ko_venc_scene_mode), "scene mode passed unchanged");

static_assert(sizeof(koVDEC_CHN_ATTR_S) == sizeof(ko_vdec_chn_attr), "channel attributes copied word for word");
static_assert(sizeof(koVDEC_PIC_INFO_S) == sizeof(ko_vdec_pic_info), "picture info passed unchanged");
static_assert(offsetof(koVDEC_PIC_INFO_S, enPixelFormat) == offsetof(ko_vdec_pic_info, pixel_format),
              "picture info passed unchanged");
static_assert(offsetof(koVDEC_PIC_INFO_S, u64VirAddr) == offsetof(ko_vdec_pic_info, vir_addr),
              "picture info passed unchanged");
static_assert(offsetof(koVDEC_PIC_INFO_S, u32BufferSize) == offsetof(ko_vdec_pic_info, buffer_size),
              "picture info passed unchanged");
static_assert(offsetof(koVDEC_PIC_INFO_S, s16OffsetTop) == offsetof(ko_vdec_pic_info, offset_top),
              "picture info passed unchanged");
static_assert(offsetof(koVDEC_PIC_INFO_S, s16OffsetRight) == offsetof(ko_vdec_pic_info, offset_right),
              "picture info passed unchanged");
static_assert(sizeof(koVDEC_PRTCL_PARAM_S) == sizeof(ko_vdec_prtcl_param), "protocol parameters passed unchanged");

// Same leading layout only: the public record continues after the six words.
static_assert(offsetof(koIMG_INFO_S, u32Width) == offsetof(ko_img_info, width), "image info leading layout");
static_assert(offsetof(koIMG_INFO_S, u32Height) == offsetof(ko_img_info, height), "image info leading layout");
static_assert(offsetof(koIMG_INFO_S, u32WidthStride) == offsetof(ko_img_info, width_stride),
              "image info leading layout");
static_assert(offsetof(koIMG_INFO_S, u32HeightStride) == offsetof(ko_img_info, height_stride),
              "image info leading layout");
static_assert(offsetof(koIMG_INFO_S, u32ImgBufSize) == offsetof(ko_img_info, img_buf_size),
              "image info leading layout");
static_assert(offsetof(koIMG_INFO_S, enPixelFormat) == offsetof(ko_img_info, pixel_format),
              "image info leading layout");

static_assert(sizeof(koIMAGE_STREAM_S) == sizeof(ko_img_stream), "image stream passed unchanged");
static_assert(offsetof(koIMAGE_STREAM_S, u64Addr) == offsetof(ko_img_stream, addr), "image stream passed unchanged");
static_assert(offsetof(koIMAGE_STREAM_S, u32Len) == offsetof(ko_img_stream, len), "image stream passed unchanged");
static_assert(sizeof(koPIC_INFO_S) == sizeof(ko_pic_info), "picture passed unchanged");
static_assert(sizeof(koVENC_RECV_PIC_PARAM_S) == sizeof(ko_venc_start_param), "start parameters passed unchanged");
static_assert(offsetof(koVENC_RECV_PIC_PARAM_S, s32RecvPicNum) == offsetof(ko_venc_start_param, recv_pic_num),
              "start parameters passed unchanged");
static_assert(sizeof(koVENC_MODPARAM_S) == sizeof(ko_venc_mod_param), "module parameters passed unchanged");
static_assert(offsetof(ko_venc_mod_param, mod_type) == offsetof(koVENC_MODPARAM_S, u32Param),
              "mod_type is the first module-parameter word");
static_assert(offsetof(ko_venc_mod_param, param) == offsetof(koVENC_MODPARAM_S, u32Param) + sizeof(uint32_t),
              "module parameters passed unchanged");
static_assert(sizeof(koVENC_CHN_PARAM_S) == sizeof(ko_venc_chn_param), "channel parameters passed unchanged");
static_assert(offsetof(koVENC_CHN_PARAM_S, u32Param) == offsetof(ko_venc_chn_param, param),
              "channel parameters passed unchanged");
static_assert(sizeof(koVENC_JPEG_PARAM_S) == sizeof(ko_venc_jpeg_param), "JPEG quality shares one layout");
static_assert(sizeof(koVENC_PACK_S) == sizeof(ko_venc_pack), "pack shares one layout");
static_assert(offsetof(koVENC_PACK_S, u64Addr) == offsetof(ko_venc_pack, addr), "pack shares one layout");
static_assert(offsetof(koVENC_PACK_S, u32Len) == offsetof(ko_venc_pack, len), "pack shares one layout");
static_assert(offsetof(koVENC_PACK_S, u64PTS) == offsetof(ko_venc_pack, pts), "pack shares one layout");
static_assert(offsetof(koVENC_PACK_S, u32Offset) == offsetof(ko_venc_pack, offset), "pack shares one layout");
static_assert(offsetof(koVENC_PACK_S, u32PackInfo) == offsetof(ko_venc_pack, pack_info), "pack shares one layout");
// Huffman tables: only the leading tables are shared; the legacy record is
// ten bytes longer.
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, stDcTable) == offsetof(ko_venc_jpeg_huffman_param, dc_table),
              "Huffman tables share their leading layout");
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, stAcTable) == offsetof(ko_venc_jpeg_huffman_param, ac_table),
              "Huffman tables share their leading layout");
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, u8Reserved) == sizeof(ko_venc_jpeg_huffman_param),
              "Huffman tables share their leading layout");
static_assert(offsetof(koVENC_RC_PARAM_S, u32ModeParam) == offsetof(ko_venc_rc_param, mode_param),
              "the first 53 rate-control words share one layout");
static_assert(sizeof(koVPC_PIC_INFO) == sizeof(ko_vpc_pic_info), "vision picture passed unchanged");
static_assert(offsetof(koVPC_PIC_INFO, enPicFormat) == offsetof(ko_vpc_pic_info, picture_format),
              "vision picture passed unchanged");
static_assert(sizeof(koVPC_MAKE_BORD_INFO) == sizeof(ko_vpc_make_border_info), "border passed unchanged");
static_assert(offsetof(koVPC_MAKE_BORD_INFO, stScalarValue) == offsetof(ko_vpc_make_border_info, scalar_value),
              "border passed unchanged");
static_assert(sizeof(koVPC_CROP_INFO) == sizeof(ko_vpc_crop_region_info), "crop region passed unchanged");
static_assert(offsetof(koVPC_CROP_INFO, stCropRegion) == offsetof(ko_vpc_crop_region_info, crop_region),
              "crop region passed unchanged");
static_assert(sizeof(koVPC_CROP_RESIZE_REGION) == sizeof(ko_vpc_crop_resize_region),
              "crop-resize region passed unchanged");
static_assert(offsetof(koVPC_CROP_RESIZE_REGION, stResizeInfo) == offsetof(ko_vpc_crop_resize_region, resize_info),
              "crop-resize region passed unchanged");
static_assert(sizeof(koVPC_CROP_RESIZE_PASTE_REGION) == sizeof(ko_vpc_crop_resize_paste_region),
              "paste region passed unchanged");
static_assert(offsetof(koVPC_CROP_RESIZE_PASTE_REGION, u32DestLeftOffset) ==
                  offsetof(ko_vpc_crop_resize_paste_region, dest_left_offset),
              "paste region passed unchanged");
static_assert(sizeof(koVPC_CROP_RESIZE_BORDER_REGION) == sizeof(ko_vpc_crop_resize_border_region),
              "border region passed unchanged");
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, enBorderType) ==
                  offsetof(ko_vpc_crop_resize_border_region, border_type),
              "border region passed unchanged");
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, stScalarValue) ==
                  offsetof(ko_vpc_crop_resize_border_region, scalar_value),
              "border region passed unchanged");
static_assert(sizeof(VPC_CSC_CONF) == sizeof(ko_csc_conf), "colour option passed unchanged");
static_assert(sizeof(VPC_LUT_REMAP) == sizeof(ko_vpc_lut_remap), "lookup tables passed unchanged");

}  // namespace ovra
