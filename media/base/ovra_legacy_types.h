// The older internal records of namespace ovra: what the upper-case KO_MPI_*
// operations take, what the PellV1 proxies copy into host-device messages and
// what the managers hand to their video delegates. They travel unchanged in
// host-device messages and into the on-device adapter library, so every
// offset, width and gap is part of the format. Several share the layout of a
// public record and are passed through unchanged; the static_asserts at the
// end pin those pairs.
//
// The records themselves are declared with the interface of the on-device
// adapter library that receives them (taven/mpi_ovra_adapter.h); this header
// pins their layouts, and the layouts they share with the public records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ko_common.h"
#include "ko_mpi_pngd.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "ko_mpi_vpc.h"
#include "ovra_err_code.h"
#include "taven/mpi_ovra_adapter.h"

namespace ovra {

// ---------------------------------------------------------------------------
// The layout of each record (and the module ids, the module numbers of the
// error codes).

static_assert(static_cast<uint32_t>(KO_ID_SYS) == kModSys && static_cast<uint32_t>(KO_ID_RGN) == kModRgn &&
                  static_cast<uint32_t>(KO_ID_VDEC) == kModVdec && static_cast<uint32_t>(KO_ID_VPC) == kModVpc &&
                  static_cast<uint32_t>(KO_ID_VENC) == kModVenc && static_cast<uint32_t>(KO_ID_PNGD) == kModPngd,
              "module ids of the error-code scheme");

// ---------------------------------------------------------------------------
// System.

static_assert(sizeof(koCSC_COEFFICIENT_S) == 192, "koCSC_COEFFICIENT_S layout");

// The whole record is 16 bytes and data starts at 8, so data and whatever follows it share the
// last eight bytes. A field added in front of data would move it and stop the build here, before a
// peer could read the wrong bytes.
static_assert(sizeof(koOVRA_EPOLL_EVENT_S) == 16, "koOVRA_EPOLL_EVENT_S layout");
static_assert(offsetof(koOVRA_EPOLL_EVENT_S, data) == 8, "koOVRA_EPOLL_EVENT_S layout");

// ---------------------------------------------------------------------------
// Decode.

static_assert(sizeof(koIMG_INFO_S) == 24, "koIMG_INFO_S layout");
// Offset 16 makes the buffer size the fifth 32-bit word and leaves four bytes, one more word, up
// to the 24-byte end. The pair checks near the end of the header compare the same field with
// ko_img_info, so together they fix the public offset at 16 as well.
static_assert(offsetof(koIMG_INFO_S, u32ImgBufSize) == 16, "koIMG_INFO_S layout");

// This fixes the absolute size, while the later comparison with ko_vdec_chn_attr ties the public
// record to it. Changing both records together would satisfy that comparison but still fail here,
// which protects the message format itself.
static_assert(sizeof(koVDEC_CHN_ATTR_S) == 40, "koVDEC_CHN_ATTR_S layout");

static_assert(sizeof(koVDEC_STREAM_S) == 40, "koVDEC_STREAM_S layout");
// The offsets from here to u32FrameEnd run 8, 16, 20, 24, and the address then starts at 32, not
// 28. The four bytes after a 32-bit u32FrameEnd are therefore part of the format, and u64Addr
// fills the last eight bytes of the 40.
static_assert(offsetof(koVDEC_STREAM_S, u64TimeStamp) == 8, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32Flags) == 16, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32EndOfStream) == 20, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u32FrameEnd) == 24, "koVDEC_STREAM_S layout");
static_assert(offsetof(koVDEC_STREAM_S, u64Addr) == 32, "koVDEC_STREAM_S layout");

// Only the size is given as a number here. The positions of individual fields are held further
// down by comparing them with ko_vdec_pic_info.
static_assert(sizeof(koVDEC_PIC_INFO_S) == 48, "koVDEC_PIC_INFO_S layout");

// No pair check against a public record follows for this one, so the numbers in this block are
// what holds its layout in this header. A field that is not named is held only indirectly, by the
// named offsets on either side of it.
static_assert(sizeof(koVIDEO_FRAME_INFO_S) == 352, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32HeightStride) == 56, "koVIDEO_FRAME_INFO_S layout");
// The address groups lie 24 bytes apart: 72, 96, 120, then u64VirAddr at 144 and u32Private at
// 168. Each step has room for three 64-bit values.
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr0) == 72, "koVIDEO_FRAME_INFO_S layout");
// u64ExtAddr2 comes before u64ExtAddr1 in memory, at 96 against 120. Sorting the members by their
// number would swap the two groups without changing the record's size, and only these two offset
// checks would notice.
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr2) == 96, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtAddr1) == 120, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64VirAddr) == 144, "koVIDEO_FRAME_INFO_S layout");
// From 168 to the next pinned field at 224 there are 56 bytes, or fourteen 32-bit words. A word
// added to or taken from this stretch shifts u32EncodeHint and what follows it.
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Private) == 168, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32EncodeHint) == 224, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32FrameId) == 232, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64TimeStamp) == 240, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64UserData) == 248, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Result) == 256, "koVIDEO_FRAME_INFO_S layout");
// The four extension groups are not equally long: they start at 264, 288, 304 and 328 and end at
// 344, which gives 24, 16, 24 and 16 bytes. Code that walks them with one fixed stride would land
// in the wrong group.
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo0) == 264, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo1) == 288, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo2) == 304, "koVIDEO_FRAME_INFO_S layout");
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u64ExtInfo3) == 328, "koVIDEO_FRAME_INFO_S layout");
// The tail starts at 344 and the record ends at 352, so eight bytes remain from u32Extra on,
// including any padding.
static_assert(offsetof(koVIDEO_FRAME_INFO_S, u32Extra) == 344, "koVIDEO_FRAME_INFO_S layout");

static_assert(sizeof(koVDEC_CHN_STATUS_S) == 72, "koVDEC_CHN_STATUS_S layout");

// 28 bytes is seven 32-bit words and no multiple of eight. Where uint64_t needs eight-byte
// alignment, a 64-bit member would round the size up to such a multiple and fail this check.
static_assert(sizeof(koVDEC_CHN_PARAM_S) == 28, "koVDEC_CHN_PARAM_S layout");

static_assert(sizeof(koVDEC_PRTCL_PARAM_S) == 20, "koVDEC_PRTCL_PARAM_S layout");

// ---------------------------------------------------------------------------
// Encode.

static_assert(sizeof(koVENC_ATTR_S) == 32, "koVENC_ATTR_S layout");

static_assert(sizeof(koVENC_CHN_ATTR_S) == 116, "koVENC_CHN_ATTR_S layout");
// Offset 32 equals the size pinned for koVENC_ATTR_S just above. The stretch from here to enRcMode
// at 60 is 28 bytes, or seven 32-bit words, so a longer codec attribute would push the
// rate-control part out of place.
static_assert(offsetof(koVENC_CHN_ATTR_S, u32CodecAttr) == 32, "koVENC_CHN_ATTR_S layout");
static_assert(offsetof(koVENC_CHN_ATTR_S, enRcMode) == 60, "koVENC_CHN_ATTR_S layout");

static_assert(sizeof(koVENC_CHN_STATUS_S) == 88, "koVENC_CHN_STATUS_S layout");
// The run from 32 to 72 is 40 bytes, ten 32-bit words. The wide part then takes 72 to 80 and the
// extension the last eight bytes up to 88, so the three parts have to grow or shrink as a format
// change, not one by one.
static_assert(offsetof(koVENC_CHN_STATUS_S, u32StreamInfo) == 32, "koVENC_CHN_STATUS_S layout");
static_assert(offsetof(koVENC_CHN_STATUS_S, u32StreamInfoWide) == 72, "koVENC_CHN_STATUS_S layout");
static_assert(offsetof(koVENC_CHN_STATUS_S, u64StreamInfoExt) == 80, "koVENC_CHN_STATUS_S layout");

// Here only the address and the length get absolute offsets. The time stamp, offset and pack info
// are held by comparison with ko_venc_pack in the last section, so moving one of them needs the
// same move in the public record.
static_assert(sizeof(koVENC_PACK_S) == 144, "koVENC_PACK_S layout");
static_assert(offsetof(koVENC_PACK_S, u64Addr) == 8, "koVENC_PACK_S layout");
static_assert(offsetof(koVENC_PACK_S, u32Len) == 16, "koVENC_PACK_S layout");

static_assert(sizeof(koVENC_STREAM_S) == 384, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32PackCount) == 8, "koVENC_STREAM_S layout");
// From 16 to u32InfoVideo at 28 there are twelve bytes, so a single 64-bit value does not fill the
// stretch: four more bytes follow it. The same twelve-byte step occurs at u64InfoWide, from 88 to
// 100.
static_assert(offsetof(koVENC_STREAM_S, u64InfoCommon) == 16, "koVENC_STREAM_S layout");
// The video part covers 28 to 60, eight 32-bit words, and the H265 part 60 to 88, seven words. A
// copy that uses the length of one for the other overruns or falls short by a word.
static_assert(offsetof(koVENC_STREAM_S, u32InfoVideo) == 28, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoH265) == 60, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u64InfoWide) == 88, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoWidened) == 100, "koVENC_STREAM_S layout");
// The reference info takes 64 bytes, from 104 to 168. It starts one word after u32InfoWidened at
// 100, with no gap if that field is a single 32-bit word.
static_assert(offsetof(koVENC_STREAM_S, astRefInfo) == 104, "koVENC_STREAM_S layout");
// The tail runs from 168 to 376, which is 208 bytes or 52 words, and leaves eight bytes from
// u32InfoEnd to the end at 384.
static_assert(offsetof(koVENC_STREAM_S, u32InfoTail) == 168, "koVENC_STREAM_S layout");
static_assert(offsetof(koVENC_STREAM_S, u32InfoEnd) == 376, "koVENC_STREAM_S layout");

static_assert(sizeof(koIMAGE_STREAM_S) == 40, "koIMAGE_STREAM_S layout");
static_assert(offsetof(koIMAGE_STREAM_S, u64Addr) == 8, "koIMAGE_STREAM_S layout");
static_assert(offsetof(koIMAGE_STREAM_S, u32Len) == 16, "koIMAGE_STREAM_S layout");

static_assert(sizeof(koVENC_JPEG_PARAM_S) == 200, "koVENC_JPEG_PARAM_S layout");

static_assert(sizeof(koVENC_RC_PARAM_S) == 272, "koVENC_RC_PARAM_S layout");
// 212 bytes are 53 words of four bytes, the count named in the later comparison with
// ko_venc_rc_param. The mode parameters and anything behind them have the remaining 60 bytes of
// the 272.
static_assert(offsetof(koVENC_RC_PARAM_S, u32ModeParam) == 212, "koVENC_RC_PARAM_S layout");

static_assert(sizeof(koVENC_RECV_PIC_PARAM_S) == 4, "koVENC_RECV_PIC_PARAM_S layout");

static_assert(sizeof(koVENC_MODPARAM_S) == 28, "koVENC_MODPARAM_S layout");

static_assert(sizeof(koVENC_CHN_PARAM_S) == 44, "koVENC_CHN_PARAM_S layout");

static_assert(sizeof(koVENC_JPEG_HUFFMAN_PARAM_S) == 628, "koVENC_JPEG_HUFFMAN_PARAM_S layout");
// The stretch before this offset is 84 bytes long, and the one from here to the reserved bytes is
// 534, since 618 - 84 = 534.
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, stAcTable) == 84, "koVENC_JPEG_HUFFMAN_PARAM_S layout");
// The reserved bytes run from 618 to 628, ten in number. They exist only in the legacy record, so
// this offset is also the length of what it has in common with the public one.
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, u8Reserved) == 618, "koVENC_JPEG_HUFFMAN_PARAM_S layout");

// ---------------------------------------------------------------------------
// PNG decode.

static_assert(sizeof(koPIC_INFO_S) == 32, "koPIC_INFO_S layout");

static_assert(sizeof(koPNGD_CHN_ATTR_S) == 40, "koPNGD_CHN_ATTR_S layout");

// ---------------------------------------------------------------------------
// Vision.

static_assert(sizeof(koVPC_PIC_INFO) == 32, "koVPC_PIC_INFO layout");

static_assert(sizeof(koVPC_MAKE_BORD_INFO) == 56, "koVPC_MAKE_BORD_INFO layout");

// This compares the two records with each other, and the check for 12 bytes below gives the
// number. With both in place, neither record can change size alone, nor can both change together.
static_assert(sizeof(koVPC_CHN_ATTR_S) == sizeof(ko_vpc_chn_attr), "koVPC_CHN_ATTR_S layout");
static_assert(offsetof(koVPC_CHN_ATTR_S, u32AttrWord) == offsetof(ko_vpc_chn_attr, attr_word),
              "koVPC_CHN_ATTR_S layout");

static_assert(sizeof(koVPC_CHN_ATTR_S) == 12, "koVPC_CHN_ATTR_S travels as 12 bytes");

static_assert(sizeof(koVPC_CROP_INFO) == 48, "koVPC_CROP_INFO layout");

static_assert(sizeof(koVPC_CROP_RESIZE_REGION) == 64, "koVPC_CROP_RESIZE_REGION layout");

static_assert(sizeof(koVPC_CROP_RESIZE_PASTE_REGION) == 72, "koVPC_CROP_RESIZE_PASTE_REGION layout");

static_assert(sizeof(koVPC_CROP_RESIZE_BORDER_REGION) == 104, "koVPC_CROP_RESIZE_BORDER_REGION layout");
// The scalar value starts at 72, which leaves 32 bytes up to the end at 104. The last section
// compares the same field with the public region, so its public offset is held at 72 too.
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, stScalarValue) == 72,
              "koVPC_CROP_RESIZE_BORDER_REGION layout");

static_assert(sizeof(VPC_CSC_CONF) == 20, "VPC_CSC_CONF layout");

static_assert(sizeof(VPC_LUT_REMAP) == 768, "VPC_LUT_REMAP layout");

static_assert(sizeof(VPC_HISTOGRAM_CONFIG_S) == sizeof(ko_vpc_histogram_config), "histogram passed unchanged");
// Together with the equality above, this also fixes ko_vpc_histogram_config at 3072 bytes. If the
// public record became smaller, a copy of that length would write past the caller's buffer.
static_assert(sizeof(VPC_HISTOGRAM_CONFIG_S) == 3072, "the histogram result copy writes 3072 bytes");

// ---------------------------------------------------------------------------
// Public and internal records passed through unchanged: one layout each.

static_assert(sizeof(koMOD_ID_E) == sizeof(ko_mod_id), "module id passed unchanged");
// For the enumerations, a size check shows that a value takes the same number of bytes on both
// sides, not that the enumerators have equal values. When one is added or renumbered, both lists
// have to be kept in step by hand.
static_assert(sizeof(koCSC_MATRIX_E) == sizeof(ko_csc_matrix), "matrix selector passed unchanged");
static_assert(sizeof(koCSC_COEFFICIENT_S) == sizeof(ko_csc_coefficient), "coefficients passed unchanged");
static_assert(sizeof(PAYLOAD_TYPE_E) == sizeof(ko_payload_type), "payload type passed unchanged");
static_assert(sizeof(koPIXEL_FORMAT_E) == sizeof(ko_pixel_format), "pixel format passed unchanged");
static_assert(sizeof(koVIDEO_DISPLAY_MODE_E) == sizeof(ko_video_display_mode), "display mode passed unchanged");
// The width matters because boolean types differ: a one-byte type on one side and a four-byte one
// on the other would shift the fields behind it in any record holding one.
static_assert(sizeof(KO_BOOL) == sizeof(ko_bool), "boolean passed unchanged");
static_assert(sizeof(koVENC_SCENE_MODE_E) == sizeof(ko_venc_scene_mode), "scene mode passed unchanged");

// Equal sizes mean that a word-by-word copy covers both records completely: 40 bytes, ten 32-bit
// words. The order of the fields is not compared here, so reorder them in both records or in
// neither.
static_assert(sizeof(koVDEC_CHN_ATTR_S) == sizeof(ko_vdec_chn_attr), "channel attributes copied word for word");
static_assert(sizeof(koVDEC_PIC_INFO_S) == sizeof(ko_vdec_pic_info), "picture info passed unchanged");
// These checks sample fields along the record. Inserting something before a sampled field in just
// one record shifts it and stops the build, while a swap of two unsampled fields of equal size has
// to be avoided by the editor.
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
// There is deliberately no size comparison among these image-info checks, as the two records
// differ in length. A copy between them must be bounded by sizeof(koIMG_INFO_S), 24 bytes, and not
// by the size of the public record.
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
static_assert(sizeof(koPNGD_CHN_ATTR_S) == sizeof(ko_pngd_chn_attr), "PNG channel attributes passed unchanged");
static_assert(offsetof(koPNGD_CHN_ATTR_S, u32Attr) == offsetof(ko_pngd_chn_attr, attr),
              "PNG channel attributes passed unchanged");
// Equal start and equal length together show that the attribute member covers the same bytes in
// both records. Naming the member through its type is allowed inside sizeof because the operand is
// not evaluated, so no object is needed.
static_assert(sizeof(koPNGD_CHN_ATTR_S::u32Attr) == sizeof(ko_pngd_chn_attr::attr),
              "PNG channel attributes passed unchanged");
static_assert(sizeof(koVENC_RECV_PIC_PARAM_S) == sizeof(ko_venc_start_param), "start parameters passed unchanged");
static_assert(offsetof(koVENC_RECV_PIC_PARAM_S, s32RecvPicNum) == offsetof(ko_venc_start_param, recv_pic_num),
              "start parameters passed unchanged");
static_assert(sizeof(koVENC_MODPARAM_S) == sizeof(ko_venc_mod_param), "module parameters passed unchanged");
static_assert(offsetof(ko_venc_mod_param, mod_type) == offsetof(koVENC_MODPARAM_S, u32Param),
              "mod_type is the first module-parameter word");
// The public record splits into mod_type and param what the legacy record keeps as one run
// starting at u32Param. With mod_type on the first word, param must start exactly four bytes
// later, so legacy word 1 is the first word of param.
static_assert(offsetof(ko_venc_mod_param, param) == offsetof(koVENC_MODPARAM_S, u32Param) + sizeof(uint32_t),
              "module parameters passed unchanged");
static_assert(sizeof(koVENC_CHN_PARAM_S) == sizeof(ko_venc_chn_param), "channel parameters passed unchanged");
static_assert(offsetof(koVENC_CHN_PARAM_S, u32Param) == offsetof(ko_venc_chn_param, param),
              "channel parameters passed unchanged");
// Only the size is compared, 200 bytes on each side given the earlier check, so field order in the
// two JPEG records must be kept equal by hand.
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
// The left side is an offset and the right side a whole size: the public record ends where the
// legacy reserved bytes begin, at 618. A copy from or to a public record must therefore stop at
// 618 bytes, since using the legacy size of 628 would run ten bytes past it.
static_assert(offsetof(koVENC_JPEG_HUFFMAN_PARAM_S, u8Reserved) == sizeof(ko_venc_jpeg_huffman_param),
              "Huffman tables share their leading layout");
// Just the start of the mode parameters is compared, not the total size. What lies from byte 212
// on is not shown to match by this check, so a plain copy of the whole record cannot be based on
// it.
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
// The paste region is 72 bytes against 64 for the plain crop-resize region, so arrays of the two
// have different strides and cannot be passed for one another.
static_assert(offsetof(koVPC_CROP_RESIZE_PASTE_REGION, u32DestLeftOffset) ==
                  offsetof(ko_vpc_crop_resize_paste_region, dest_left_offset),
              "paste region passed unchanged");
static_assert(sizeof(koVPC_CROP_RESIZE_BORDER_REGION) == sizeof(ko_vpc_crop_resize_border_region),
              "border region passed unchanged");
// The border type has no absolute offset in this header, only this comparison. It may move as long
// as it moves in both records, but doing so still changes the format the device side reads.
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, enBorderType) ==
                  offsetof(ko_vpc_crop_resize_border_region, border_type),
              "border region passed unchanged");
static_assert(offsetof(koVPC_CROP_RESIZE_BORDER_REGION, stScalarValue) ==
                  offsetof(ko_vpc_crop_resize_border_region, scalar_value),
              "border region passed unchanged");
static_assert(sizeof(VPC_CSC_CONF) == sizeof(ko_csc_conf), "colour option passed unchanged");
// With the earlier size checks, this fixes the public lookup tables at 768 bytes, just as the line
// above fixes the public colour option at 20.
static_assert(sizeof(VPC_LUT_REMAP) == sizeof(ko_vpc_lut_remap), "lookup tables passed unchanged");

}  // namespace ovra
