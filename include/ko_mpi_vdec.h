/*
 * Video and JPEG decode C API of the media library: decode channels and
 * their streams, frames, status and parameters, the picture-buffer size
 * queries and the image-information query. Video (H.264, H.265) and JPEG
 * decode channels share one channel-number space.
 */
#ifndef KO_MPI_VDEC_H
#define KO_MPI_VDEC_H

#include <stddef.h>
#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-channel JPEG decode precision mode. */
typedef enum ko_jpegd_precision_mode
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_JPEGD_PRECISION_MODE_0 = 0,
  KO_JPEGD_PRECISION_MODE_1 = 1,
  KO_JPEGD_PRECISION_MODE_2 = 2,
  KO_JPEGD_PRECISION_MODE_BUTT = 0x7FFFFFFF
} ko_jpegd_precision_mode;

/* Decoder display mode; its values are the implementations' and pass through
 * the library unchanged. */
typedef enum ko_video_display_mode
#ifdef __cplusplus
    : uint32_t
#endif
{ KO_VIDEO_DISPLAY_MODE_BUTT = 0x7FFFFFFF } ko_video_display_mode;

/* Chroma layout of a JPEG stream. */
typedef enum ko_jpeg_raw_format {
  KO_JPEG_RAW_FORMAT_YUV444 = 0,
  KO_JPEG_RAW_FORMAT_YUV422 = 1,
  KO_JPEG_RAW_FORMAT_YUV420 = 2,
  KO_JPEG_RAW_FORMAT_YUV440 = 3,
  KO_JPEG_RAW_FORMAT_YUV400 = 4,
  KO_JPEG_RAW_FORMAT_UNKNOWN = 100,
  KO_JPEG_RAW_FORMAT_BUTT = 0x7FFFFFFF
} ko_jpeg_raw_format;

/* Channel attributes: the payload type, then nine words that only the
 * implementations interpret. */
typedef struct ko_vdec_chn_attr {
  ko_payload_type type;
  uint32_t attr[9];
} ko_vdec_chn_attr;

/* One input stream buffer of a decode channel. */
typedef struct ko_vdec_stream {
  uint32_t flags;         /* carried unchanged */
  uint32_t end_of_stream; /* 1 marks the end of the stream */
  uint32_t frame_end;     /* carried unchanged */
  uint32_t reserved0;
  uint64_t time_stamp; /* carried unchanged */
  uint64_t reserved1;  /* not carried; 0 in a stream handed back by a frame fetch */
  uint32_t len;        /* bytes of stream data */
  uint32_t reserved2;
  uint64_t addr; /* device address of the stream data */
} ko_vdec_stream;

/* The caller's description of the output picture of one stream buffer. */
typedef struct ko_vdec_pic_info {
  uint32_t width;
  uint32_t height;
  uint32_t width_stride;
  uint32_t height_stride;
  ko_pixel_format pixel_format; /* KO_PIXEL_FORMAT_UNKNOWN leaves the choice to the decoder */
  uint32_t reserved0;
  uint64_t vir_addr; /* device address of the output buffer */
  uint32_t buffer_size;
  int16_t offset_top;
  int16_t offset_bottom;
  int16_t offset_left;
  int16_t offset_right;
  uint32_t reserved1;
} ko_vdec_pic_info;

/* Channel status: the payload type, then counters that the implementations
 * fill (for a JPEG channel words 2 and 3 of the counters, at bytes 8 and 12,
 * hold the decode tasks not yet fetched). */
typedef struct ko_vdec_chn_status {
  ko_payload_type type;
  uint32_t status[17];
  uint64_t reserved;
} ko_vdec_chn_status;

/* Optional output of a frame fetch. */
typedef struct ko_vdec_supplement_info {
  uint32_t supplement_type;
  uint32_t supplement_size;
  uint64_t supplement_data;
} ko_vdec_supplement_info;

/* Channel parameters, laid out by payload type. */
typedef struct ko_vdec_chn_param {
  ko_payload_type type;
  uint32_t common;         /* for every payload type */
  uint32_t pic_param[2];   /* JPEG */
  uint32_t video_param[5]; /* H.264 and H.265 */
  uint32_t video_mode;     /* H.264 and H.265: read back as 2, never sent */
} ko_vdec_chn_param;

/* Protocol parameters, interpreted by the implementations. */
typedef struct ko_vdec_prtcl_param {
  uint32_t param[5];
} ko_vdec_prtcl_param;

/* Input of the picture-buffer size query. */
typedef struct ko_pic_buf_attr {
  uint32_t width;
  uint32_t height;
  uint32_t buf_param; /* handed to the implementation as is */
  uint32_t bit_width; /* 0 8-bit, 1 10-bit samples */
  ko_pixel_format pixel_format;
} ko_pic_buf_attr;

/* The input stream of the descriptor-API JPEG decode bridge: the payload
 * type (26 from the descriptor media library; the decoder passes the first
 * eight bytes through), a host copy of the stream where the caller has one
 * (host_addr, host_data_len; 0 when the stream is only on the device) and
 * the stream in device memory (device_addr, device_data_len). */
typedef struct ko_img_stream_enhance {
  uint32_t type; /* ko_payload_type of the data */
  uint32_t reserved0; /* carried unchanged */
  uint64_t host_addr;
  uint32_t host_data_len;
  uint32_t reserved1;
  uint64_t device_addr;
  uint32_t device_data_len;
  uint32_t reserved2;
} ko_img_stream_enhance;

/*
 * The functions. Every one returns a media code of module 5 (0 on success)
 * unless said otherwise; channel numbers, time-outs and record contents are
 * checked by the implementation. Out records of the functions marked
 * "filled whatever the result" are overwritten even when the call fails.
 */
KO_API int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr);
KO_API int32_t ko_mpi_vdec_destroy_chn(int32_t chn);
KO_API int32_t ko_mpi_vdec_set_chn_attr(int32_t chn, const ko_vdec_chn_attr* attr);
/* attr is filled whatever the result. */
KO_API int32_t ko_mpi_vdec_get_chn_attr(int32_t chn, ko_vdec_chn_attr* attr);
KO_API int32_t ko_mpi_vdec_start_recv_stream(int32_t chn);
KO_API int32_t ko_mpi_vdec_stop_recv_stream(int32_t chn);
/* status is filled whatever the result (chip types 2 and 4). */
KO_API int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status);
KO_API int32_t ko_mpi_vdec_reset_chn(int32_t chn);
KO_API int32_t ko_mpi_vdec_set_chn_param(int32_t chn, const ko_vdec_chn_param* chn_param);
/* chn_param is filled whatever the result. */
KO_API int32_t ko_mpi_vdec_get_chn_param(int32_t chn, ko_vdec_chn_param* chn_param);
KO_API int32_t ko_mpi_vdec_set_protocol_param(int32_t chn, const ko_vdec_prtcl_param* protocol_param);
KO_API int32_t ko_mpi_vdec_get_protocol_param(int32_t chn, ko_vdec_prtcl_param* protocol_param);
/* vdec_pic_info may be null on chip types 5, 7 and 8. */
KO_API int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream, const ko_vdec_pic_info* vdec_pic_info,
                                       int32_t milli_sec);
/* supplement may be null; frame_info, supplement and stream are filled
 * whatever the result (chip types 2 and 4). */
KO_API int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frame_info, ko_vdec_supplement_info* supplement,
                                     ko_vdec_stream* stream, int32_t milli_sec);
KO_API int32_t ko_mpi_vdec_release_frame(int32_t chn, const ko_video_frame_info* frame_info);
/* The channel's descriptor for the event poll, or a media code. */
KO_API int32_t ko_mpi_vdec_get_fd(int32_t chn);
KO_API int32_t ko_mpi_vdec_close_fd(int32_t chn);
KO_API int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode);
/* The display-mode pair exists on chip type 7 only. */
KO_API int32_t ko_mpi_vdec_set_display_mode(int32_t chn, ko_video_display_mode display_mode);
KO_API int32_t ko_mpi_vdec_get_display_mode(int32_t chn, ko_video_display_mode* display_mode);
/* Buffer sizes. The result of both queries reads:
 *   - 0xA0000000 or more: a refusal; the value is its media code;
 *   - 0: nothing to allocate, because none is needed (the motion-vector
 *     buffer of a JPEG channel) or because the query was refused without a
 *     code (no decode implementation, buf_attr null, an unknown payload
 *     type, a picture beyond the video decoder's limit); the log says which,
 *     except for the motion-vector query's size limit, which is silent;
 *   - any other value: the size in bytes.
 * Every computed size stays below 0xA0000000: JPEG pictures are at most
 * 16384 pixels a side; on the host, video sizes at or above it are answered
 * 0; on the device the adapter library's answer is passed on unchanged. */
KO_API uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* buf_attr);
/* The size of the temporal motion-vector buffer; read as above. */
KO_API uint32_t ko_vdec_get_tmv_buf_size(ko_payload_type type, uint32_t width, uint32_t height);
/* Image information of a picture stream of the given payload type. */
KO_API int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream, ko_img_info* img_info);
/* The output layout of a JPEG decode of stream into output_format (10000:
 * the decoder's choice for the stream's sampling). img_info's reserved words
 * must be 0 on input. */
KO_API int32_t ko_mpi_vdec_get_jpegd_output_info(const ko_vdec_stream* stream, ko_pixel_format output_format,
                                                 ko_img_info* img_info);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Exported with its parameter types in the symbol. */
KO_API int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval);
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_jpegd_precision_mode) == 4, "ko_jpegd_precision_mode is 32-bit");
static_assert(sizeof(ko_video_display_mode) == 4, "ko_video_display_mode is 32-bit");
static_assert(sizeof(ko_jpeg_raw_format) == 4, "ko_jpeg_raw_format is 32-bit");

static_assert(sizeof(ko_vdec_chn_attr) == 40, "ko_vdec_chn_attr layout");

static_assert(sizeof(ko_vdec_stream) == 48, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, end_of_stream) == 4, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, frame_end) == 8, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, time_stamp) == 16, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, reserved1) == 24, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, len) == 32, "ko_vdec_stream layout");
static_assert(offsetof(ko_vdec_stream, addr) == 40, "ko_vdec_stream layout");

static_assert(sizeof(ko_vdec_pic_info) == 48, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, pixel_format) == 16, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, vir_addr) == 24, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, buffer_size) == 32, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, offset_top) == 36, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, offset_bottom) == 38, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, offset_left) == 40, "ko_vdec_pic_info layout");
static_assert(offsetof(ko_vdec_pic_info, offset_right) == 42, "ko_vdec_pic_info layout");

static_assert(sizeof(ko_vdec_chn_status) == 80, "ko_vdec_chn_status layout");
static_assert(offsetof(ko_vdec_chn_status, reserved) == 72, "ko_vdec_chn_status layout");

static_assert(sizeof(ko_vdec_supplement_info) == 16, "ko_vdec_supplement_info layout");
static_assert(offsetof(ko_vdec_supplement_info, supplement_data) == 8, "ko_vdec_supplement_info layout");

static_assert(sizeof(ko_vdec_chn_param) >= 40, "ko_vdec_chn_param layout");
static_assert(offsetof(ko_vdec_chn_param, pic_param) == 8, "ko_vdec_chn_param layout");
static_assert(offsetof(ko_vdec_chn_param, video_param) == 16, "ko_vdec_chn_param layout");
static_assert(offsetof(ko_vdec_chn_param, video_mode) == 36, "ko_vdec_chn_param layout");

static_assert(sizeof(ko_vdec_prtcl_param) == 20, "ko_vdec_prtcl_param layout");

static_assert(sizeof(ko_pic_buf_attr) == 20, "ko_pic_buf_attr layout");
static_assert(offsetof(ko_pic_buf_attr, buf_param) == 8, "ko_pic_buf_attr layout");
static_assert(offsetof(ko_pic_buf_attr, bit_width) == 12, "ko_pic_buf_attr layout");
static_assert(offsetof(ko_pic_buf_attr, pixel_format) == 16, "ko_pic_buf_attr layout");

static_assert(sizeof(ko_img_stream_enhance) == 40, "ko_img_stream_enhance layout");
static_assert(offsetof(ko_img_stream_enhance, host_addr) == 8, "ko_img_stream_enhance layout");
static_assert(offsetof(ko_img_stream_enhance, host_data_len) == 16, "ko_img_stream_enhance layout");
static_assert(offsetof(ko_img_stream_enhance, device_addr) == 24, "ko_img_stream_enhance layout");
static_assert(offsetof(ko_img_stream_enhance, device_data_len) == 32, "ko_img_stream_enhance layout");
#endif

#endif /* KO_MPI_VDEC_H */
