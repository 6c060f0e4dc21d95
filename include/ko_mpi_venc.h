/*
 * Video and JPEG encode C API of the media library: encode channels, frames,
 * encoded streams, channel and module parameters, JPEG quality and Huffman
 * tables, rate control and the JPEG output-size prediction. Video (H.264,
 * H.265) and JPEG encode channels share one channel-number space.
 */
#ifndef KO_MPI_VENC_H
#define KO_MPI_VENC_H

#include <stddef.h>
#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encoder scene mode; its values are the implementations' and pass through
 * the library unchanged. */
typedef enum ko_venc_scene_mode
#ifdef __cplusplus
    : uint32_t
#endif
{ KO_VENC_SCENE_MODE_BUTT = 0x7FFFFFFF } ko_venc_scene_mode;

/* The common encode attributes, first part of the channel attributes. */
typedef struct ko_venc_attr {
  ko_payload_type type;
  uint32_t max_pic_width;
  uint32_t max_pic_height;
  uint32_t buf_size; /* output buffer size; 0 on a JPEG channel: the caller supplies every output buffer */
  uint32_t attr[2];
  uint32_t pic_width;
  uint32_t pic_height;
} ko_venc_attr;

/* Channel attributes. */
typedef struct ko_venc_chn_attr {
  ko_venc_attr venc_attr;
  uint32_t codec_attr[7]; /* by payload type; H.264 and H.265 use the first two words */
  uint32_t rc_mode;       /* rate-control mode */
  uint32_t rc_attr[13];
} ko_venc_chn_attr;

/* Channel status. */
typedef struct ko_venc_chn_status {
  uint32_t status0;
  uint32_t left_stream_bytes;
  uint32_t left_stream_frames;
  uint32_t cur_packs; /* packs of the current stream */
  uint32_t status[3];
  uint32_t reserved0[3];
  uint32_t stream_info[10];
  uint64_t stream_info_wide;
  uint32_t stream_info_tail;
  uint32_t reserved1;
  uint64_t stream_info_ext;
} ko_venc_chn_status;

/* One pack of an encoded stream. A JPEG encode fills one pack: phys_addr
 * (the first plane address of the encoded frame), addr (where the JPEG
 * picture starts, header included), len (header and data) and offset (0). */
typedef struct ko_venc_pack {
  uint64_t phys_addr;
  uint64_t addr; /* device address of the pack's bytes */
  uint32_t len;  /* bytes at addr */
  uint32_t reserved0;
  uint64_t pts;
  uint32_t end_of_frame;
  uint32_t data_type;
  uint32_t offset; /* bytes of addr before the payload */
  uint32_t data_num;
  uint32_t pack_info[24]; /* by payload type */
} ko_venc_pack;

/* One entry of the per-reference stream information. */
typedef struct ko_venc_stream_ref_info {
  uint32_t ref_word;
  uint32_t reserved;
  uint64_t ref_wide;
} ko_venc_stream_ref_info;

/* The encoded output of a channel: the caller's pack array and its length,
 * then stream information by payload type. */
typedef struct ko_venc_stream {
  ko_venc_pack* pack;
  uint32_t pack_cnt;
  uint32_t seq;
  uint64_t info_common;
  uint32_t info_common_word;
  uint32_t info_video[5];
  uint32_t info_video_ext[3];
  uint32_t info_h265[3]; /* H.265 only */
  uint32_t info_quality[4];
  uint64_t info_wide;
  uint32_t info_word;
  uint32_t reserved;
  uint64_t info_widened;
  ko_venc_stream_ref_info ref_info[8];
  uint32_t info_tail[52];
  uint32_t info_end[2];
} ko_venc_stream;

/* JPEG quality: quality factor (1 to 100, or 0xFFFFFFFF for tables used
 * unscaled) and the three quantisation tables. */
typedef struct ko_venc_jpeg_param {
  uint32_t qfactor;
  uint8_t y_qt[64];
  uint8_t cb_qt[64];
  uint8_t cr_qt[64];
  uint32_t qt_flag;
} ko_venc_jpeg_param;

/* Rate control: three tables, five common words, then the words of the
 * channel's rate-control mode. */
typedef struct ko_venc_rc_param {
  uint32_t rc_table[3][16];
  uint32_t rc_common[5];
  uint32_t mode_param[15];
} ko_venc_rc_param;

/* One JPEG encode request: the input picture and the output buffer. */
typedef struct ko_jpege_frame_info {
  ko_video_frame v_frame; /* the input picture */
  uint64_t out_buf_addr;
  uint32_t out_buf_size;
  uint32_t reserved0;
  uint64_t jpege_size_addr; /* device address of the word that receives the JPEG length */
  uint32_t jpege_size_len;  /* byte size of that word */
  uint32_t reserved1;
} ko_jpege_frame_info;

/* Where a JPEG encode reports the size of its output. */
typedef struct ko_jpege_outsize_info {
  uint64_t size_addr; /* device address of the length word */
  uint32_t size_len;  /* byte size of the length word */
  uint32_t reserved;
} ko_jpege_outsize_info;

/* What a start of frame reception passes on: the number of pictures to
 * receive. The library hands the record on unchanged. */
typedef struct ko_venc_start_param {
  int32_t recv_pic_num;
} ko_venc_start_param;

/* Encoder module parameters: the module (mod_type 4 the JPEG encoder, 1 to 3
 * the video encoder's modules), then that module's parameter words, which
 * the library hands on unchanged. */
typedef struct ko_venc_mod_param {
  uint32_t mod_type;
  uint32_t param[6];
} ko_venc_mod_param;

/* Video channel parameters, handed on unchanged. */
typedef struct ko_venc_chn_param {
  uint32_t param[11];
} ko_venc_chn_param;

/* One JPEG Huffman table: the number of codes of each length 1 to 16, then
 * the symbol values in code order (12 for a DC table, 162 for an AC table). */
typedef struct ko_venc_jpeg_dc_table {
  uint8_t bits[16];
  uint8_t val[12];
} ko_venc_jpeg_dc_table;
typedef struct ko_venc_jpeg_ac_table {
  uint8_t bits[16];
  uint8_t val[162];
} ko_venc_jpeg_ac_table;

/* JPEG Huffman tables: DC tables of Y, Cb, Cr, then AC tables of Y, Cb, Cr. */
typedef struct ko_venc_jpeg_huffman_param {
  ko_venc_jpeg_dc_table dc_table[3];
  ko_venc_jpeg_ac_table ac_table[3];
} ko_venc_jpeg_huffman_param;

/* The parameter records below carry the caller's words to the
 * implementation unchanged and back from it; the library reads none of them. */

/* One region of interest (the getter selects it by index). */
typedef struct ko_venc_roi_attr {
  uint32_t roi[8];
} ko_venc_roi_attr;

/* Reference-frame parameters. */
typedef struct ko_venc_ref_param {
  uint32_t ref[3];
} ko_venc_ref_param;

/* H.264 video usability information. */
typedef struct ko_venc_h264_vui {
  uint32_t vui[7];
} ko_venc_h264_vui;

/* H.265 video usability information. */
typedef struct ko_venc_h265_vui {
  uint32_t vui[8];
} ko_venc_h265_vui;

/* Coding-unit prediction parameters. */
typedef struct ko_venc_cu_prediction {
  uint32_t cu_pred[9];
} ko_venc_cu_prediction;

/* Intra-refresh parameters. */
typedef struct ko_venc_intra_refresh {
  uint32_t intra_refresh[4];
} ko_venc_intra_refresh;

/*
 * The functions. Every one returns a media code of module 8 (0 on success)
 * unless said otherwise. Channel numbers, time-outs and record contents are
 * checked by the implementation; a JPEG or video channel is told apart by the
 * payload type it was created with.
 */
KO_API int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr);
KO_API int32_t ko_mpi_venc_destroy_chn(int32_t chn);
/* recv_param is handed on even when null. */
KO_API int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recv_param);
KO_API int32_t ko_mpi_venc_stop_chn(int32_t chn);
/* status is written on success only. */
KO_API int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status);
/* stream->pack and stream->pack_cnt name the caller's packs; the rest of
 * stream is written on success. */
KO_API int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milli_sec);
KO_API int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream);
KO_API int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milli_sec);
/* jpege_stream is the caller's output buffer. */
KO_API int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                            const ko_img_stream* jpege_stream, int32_t milli_sec);
KO_API int32_t ko_mpi_venc_request_idr(int32_t chn, ko_bool instant);
/* The channel's descriptor for the event poll, or a media code. */
KO_API int32_t ko_mpi_venc_get_fd(int32_t chn);
KO_API int32_t ko_mpi_venc_close_fd(int32_t chn);
KO_API int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* mod_param);
KO_API int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* mod_param);
KO_API int32_t ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* chn_param);
KO_API int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chn_param);
KO_API int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpeg_param);
/* jpeg_param is written on success only. */
KO_API int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpeg_param);
KO_API int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* jpeg_huffman_param);
KO_API int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* jpeg_huffman_data);
KO_API int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t table_type, ko_bool enable);
KO_API int32_t ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode scene_mode);
KO_API int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* scene_mode);
KO_API int32_t ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* rc_param);
/* rc_param is written on success only. */
KO_API int32_t ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* rc_param);
KO_API int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roi_attr);
KO_API int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roi_attr);
KO_API int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* ref_param);
KO_API int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* ref_param);
KO_API int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264_vui);
KO_API int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264_vui);
KO_API int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265_vui);
KO_API int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265_vui);
KO_API int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cu_pred);
KO_API int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cu_pred);
KO_API int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intra_refresh);
KO_API int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intra_refresh);
KO_API int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chn_attr);
KO_API int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chn_attr);
/* The output buffer size in bytes that a JPEG encode of frame needs (a
 * multiple of 2 MiB), written to *size on success only. Formats 1, 2 and 7
 * to 10; sides 32 to 8192 (16384 on chip types 7 and 8); not on chip type 8. */
KO_API int32_t ko_mpi_venc_get_jpege_predicted_size(const ko_video_frame_info* frame,
                                                    const ko_venc_jpeg_param* jpeg_param, uint32_t* size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Exported with their parameter types in the symbol. */
KO_API int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval);
KO_API int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milli_sec);
/* Creates a channel without a task stream of its own; stream is handed to
 * the implementation unread. */
KO_API int32_t ko_mpi_jpege_sys_create_stream_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream);
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_venc_scene_mode) == 4, "ko_venc_scene_mode is 32-bit");

static_assert(sizeof(ko_venc_attr) == 32, "ko_venc_attr layout");
static_assert(offsetof(ko_venc_attr, buf_size) == 12, "ko_venc_attr layout");
static_assert(offsetof(ko_venc_attr, pic_width) == 24, "ko_venc_attr layout");
static_assert(sizeof(ko_venc_chn_attr) == 116, "ko_venc_chn_attr layout");
static_assert(offsetof(ko_venc_chn_attr, codec_attr) == 32, "ko_venc_chn_attr layout");
static_assert(offsetof(ko_venc_chn_attr, rc_mode) == 60, "ko_venc_chn_attr layout");

static_assert(sizeof(ko_venc_chn_status) == 104, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, cur_packs) == 12, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, reserved0) == 28, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, stream_info) == 40, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, stream_info_wide) == 80, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, stream_info_tail) == 88, "ko_venc_chn_status layout");
static_assert(offsetof(ko_venc_chn_status, stream_info_ext) == 96, "ko_venc_chn_status layout");

static_assert(sizeof(ko_venc_stream_ref_info) == 16, "ko_venc_stream_ref_info layout");
static_assert(sizeof(ko_venc_stream) == 456, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, pack_cnt) == 8, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_common) == 16, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_common_word) == 24, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_video) == 28, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_video_ext) == 48, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_h265) == 60, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_quality) == 72, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_wide) == 88, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_word) == 96, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_widened) == 104, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, ref_info) == 112, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_tail) == 240, "ko_venc_stream layout");
static_assert(offsetof(ko_venc_stream, info_end) == 448, "ko_venc_stream layout");

static_assert(sizeof(ko_venc_pack) == 144, "ko_venc_pack layout");
static_assert(offsetof(ko_venc_pack, addr) == 8, "ko_venc_pack layout");
static_assert(offsetof(ko_venc_pack, len) == 16, "ko_venc_pack layout");
static_assert(offsetof(ko_venc_pack, offset) == 40, "ko_venc_pack layout");

static_assert(sizeof(ko_venc_jpeg_huffman_param) == 618, "ko_venc_jpeg_huffman_param layout");
static_assert(offsetof(ko_venc_jpeg_huffman_param, ac_table) == 84, "ko_venc_jpeg_huffman_param layout");
static_assert(sizeof(ko_venc_jpeg_ac_table) == 178, "ko_venc_jpeg_huffman_param layout");

static_assert(sizeof(ko_venc_jpeg_param) == 200, "ko_venc_jpeg_param layout");
static_assert(offsetof(ko_venc_jpeg_param, y_qt) == 4, "ko_venc_jpeg_param layout");
static_assert(offsetof(ko_venc_jpeg_param, qt_flag) == 196, "ko_venc_jpeg_param layout");

static_assert(sizeof(ko_venc_rc_param) == 272, "ko_venc_rc_param layout");
static_assert(offsetof(ko_venc_rc_param, rc_common) == 192, "ko_venc_rc_param layout");
static_assert(offsetof(ko_venc_rc_param, mode_param) == 212, "ko_venc_rc_param layout");

static_assert(sizeof(ko_jpege_frame_info) == 352, "ko_jpege_frame_info layout");
static_assert(offsetof(ko_jpege_frame_info, out_buf_addr) == 320, "ko_jpege_frame_info layout");
static_assert(offsetof(ko_jpege_frame_info, out_buf_size) == 328, "ko_jpege_frame_info layout");
static_assert(offsetof(ko_jpege_frame_info, jpege_size_addr) == 336, "ko_jpege_frame_info layout");
static_assert(offsetof(ko_jpege_frame_info, jpege_size_len) == 344, "ko_jpege_frame_info layout");

static_assert(sizeof(ko_jpege_outsize_info) == 16, "ko_jpege_outsize_info layout");

static_assert(sizeof(ko_venc_roi_attr) == 32, "ko_venc_roi_attr layout");
static_assert(sizeof(ko_venc_ref_param) == 12, "ko_venc_ref_param layout");
static_assert(sizeof(ko_venc_h264_vui) == 28, "ko_venc_h264_vui layout");
static_assert(sizeof(ko_venc_h265_vui) == 32, "ko_venc_h265_vui layout");
static_assert(sizeof(ko_venc_cu_prediction) == 36, "ko_venc_cu_prediction layout");
static_assert(sizeof(ko_venc_intra_refresh) == 16, "ko_venc_intra_refresh layout");
static_assert(offsetof(ko_jpege_outsize_info, size_len) == 8, "ko_jpege_outsize_info layout");
#endif

#endif /* KO_MPI_VENC_H */
