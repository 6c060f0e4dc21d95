// Records of the on-device adapter library (libmpi_ovra_adapter.so), the
// older internal records of namespace ovra: what its upper-case KO_MPI_*
// style functions take and answer. The media library's on-device wrappers
// hand them over unchanged, the host-device proxies copy the same records
// into their messages, and the adapter's test build records them as bytes,
// so every offset, width and gap is part of the format; the media library
// pins each layout with static_asserts (ovra_legacy_types.h there).
//
// Records that only the proxies and adapter wrappers copy as blocks are
// declared here by name and completed with them.
//
// Plain declarations shared by the adapter's users and its implementation.
#pragma once

#include <cstdint>

namespace ovra {

// ---------------------------------------------------------------------------
// Enumerations. Those that share the values of a public enumeration are
// passed through unchanged; only the values the library itself names are
// listed.

// Module id of the media error-code scheme (the module numbers of
// ovra_err_code.h in the media library).
enum koMOD_ID_E : uint32_t {
  KO_ID_SYS = 2,
  KO_ID_RGN = 3,
  KO_ID_VDEC = 5,
  KO_ID_VPC = 7,
  KO_ID_VENC = 8,
  KO_ID_PNGD = 0x40,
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

// One event of the user-space event poll: the interest mask in a control
// call, the reported readiness in a wait result (bit 0 results queued, bit 31
// edge-triggered registration), and a user value returned unchanged.
struct koOVRA_EPOLL_EVENT_S {
  uint32_t events;
  uint64_t data;
};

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

struct koVDEC_CHN_ATTR_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Attr[9];
};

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

// Channel status: the payload type, then counters that the implementations
// fill (word 3, at byte 12, the pictures still pending).
struct koVDEC_CHN_STATUS_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Status[17];
};

// Channel parameters: words 8 and 12 for JPEG, 8 to 24 for H.264/H.265.
struct koVDEC_CHN_PARAM_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Common;
  uint32_t u32Param[5];
};

struct koVDEC_PRTCL_PARAM_S {
  uint32_t u32Param[5];
};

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

struct koVENC_CHN_ATTR_S {
  koVENC_ATTR_S stVencAttr;
  uint32_t u32CodecAttr[7];
  koVENC_RC_MODE_E enRcMode;  // recorded by the legacy implementations
  uint32_t u32RcAttr[13];
};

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

// An image data buffer (JPEG encode output, PNG input).
struct koIMAGE_STREAM_S {
  PAYLOAD_TYPE_E enType;
  uint32_t u32Reserved0;
  uint64_t u64Addr;
  uint32_t u32Len;
  uint32_t u32Reserved1;
  uint64_t u64Reserved2[2];
};

struct koVENC_JPEG_PARAM_S {
  uint32_t u32Qfactor;
  uint8_t u8YQt[64];
  uint8_t u8CbQt[64];
  uint8_t u8CrQt[64];
  uint32_t u32QtFlag;
};

struct koVENC_RC_PARAM_S {
  uint32_t u32RcTable[3][16];
  uint32_t u32RcCommon[5];
  uint32_t u32ModeParam[15];
};

// Records that the proxies and adapter wrappers copy as blocks; no field is
// read on the host.
struct koVENC_RECV_PIC_PARAM_S {
  int32_t s32RecvPicNum;
};

struct koVENC_MODPARAM_S {
  uint32_t u32Param[7];
};

struct koVENC_CHN_PARAM_S {
  uint32_t u32Param[11];
};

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

// PNG decode channel attributes: read by the device only; the host passes
// them on unchanged.
struct koPNGD_CHN_ATTR_S {
  uint32_t u32Attr[10];
};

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

// The channel attributes, passed through unread: the layout of
// ko_vpc_chn_attr.
struct koVPC_CHN_ATTR_S {
  uint32_t u32AttrWord[3];
};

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

struct koVPC_CROP_RESIZE_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
};

struct koVPC_CROP_RESIZE_PASTE_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
  uint32_t u32DestTopOffset;
  uint32_t u32DestLeftOffset;
};

struct koVPC_CROP_RESIZE_BORDER_REGION {
  koVPC_PIC_INFO stDestPicInfo;
  koVPC_CROP_REGION stCropRegion;
  koVPC_RESIZE_INFO stResizeInfo;
  uint32_t u32DestTopOffset;
  uint32_t u32DestLeftOffset;
  uint32_t enBorderType;
  koVPC_SCALAR_S stScalarValue;
};

// The colour-conversion option of the second conversion operation.
struct VPC_CSC_CONF {
  uint32_t u32CscAlpha;
  uint32_t u32Reserved[4];
};

// Three 256-entry 8-bit tables of the histogram equalisation.
struct VPC_LUT_REMAP {
  uint8_t u8LutMap[3][256];
};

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

}  // namespace ovra
