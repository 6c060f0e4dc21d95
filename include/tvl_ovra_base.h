/*
 * Types of the descriptor media API (libtvl_ovra): the opaque descriptors,
 * the callback types, the pixel formats, channel modes and JPEG layouts, and
 * the status codes every export answers.
 */
#ifndef TVL_OVRA_BASE_H
#define TVL_OVRA_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TVL_OVRA_API __attribute__((visibility("default")))

/* A 32-bit status: 0 success, else one of the codes below or a converted
 * runtime code. */
typedef int32_t tvlovraError;

/* Status codes. */
#define TVL_OVRA_SUCCESS 0
#define TVL_OVRA_ERROR_INVALID_PARAM 100000         /* bad parameter */
#define TVL_OVRA_ERROR_FORMAT_NOT_MATCH 100027      /* format not supported */
#define TVL_OVRA_ERROR_STUB_LIBRARY 100039          /* stub library */
#define TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS 148051  /* channel desc destroyed while its channel exists */
#define TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED 148052    /* a JPEG feature the decoder does not support */
#define TVL_OVRA_ERROR_BAD_ALLOC 200000             /* allocation failed */
#define TVL_OVRA_ERROR_PNG_WITHOUT_KERNEL 200004    /* PNG decode without a control-CPU kernel version */
#define TVL_OVRA_ERROR_FEATURE_UNSUPPORTED 200006   /* feature not supported */
#define TVL_OVRA_ERROR_INTERNAL 500000              /* internal error */
#define TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL 500001 /* copy into an argument block failed, or no media channel */
#define TVL_OVRA_ERROR_ENCODE_OUTPUT_BUFFER 500003  /* encode output buffer half set or without device memory */
#define TVL_OVRA_ERROR_EOS_TIMEOUT 507017           /* end-of-stream wait timed out */
#define TVL_OVRA_ERROR_EOS_ABNORMAL 507018          /* abnormal end of stream */

/* Opaque descriptors. */
typedef struct tvlovraChannelDesc tvlovraChannelDesc;
typedef struct tvlovraPicDesc tvlovraPicDesc;
typedef struct tvlovraBatchPicDesc tvlovraBatchPicDesc;
typedef struct tvlovraStreamDesc tvlovraStreamDesc;
typedef struct tvlovraRoiConfig tvlovraRoiConfig;
typedef struct tvlovraResizeConfig tvlovraResizeConfig;
typedef struct tvlovraJpegeConfig tvlovraJpegeConfig;
typedef struct tvlovraLutMap tvlovraLutMap;
typedef struct tvlovraBorderConfig tvlovraBorderConfig;
typedef struct tvlovraHist tvlovraHist;
typedef struct tvlvdecChannelDesc tvlvdecChannelDesc;
typedef struct tvlvdecFrameConfig tvlvdecFrameConfig;
typedef struct tvlvencChannelDesc tvlvencChannelDesc;
typedef struct tvlvencFrameConfig tvlvencFrameConfig;

/* Result callbacks of the video channels, called on the thread that the
 * channel names: decode (input stream, output picture, user data), encode
 * (input picture, output stream, user data). */
typedef void (*tvlvdecCallback)(tvlovraStreamDesc* input, tvlovraPicDesc* output, void* userData);
typedef void (*tvlvencCallback)(tvlovraPicDesc* input, tvlovraStreamDesc* output, void* userData);

/* The three enumerations span every 32-bit value (their _MIN_ and _MAX_
 * members), so a caller may pass any value; every operation checks it
 * against its own set. */

/* Pixel formats. */
typedef enum tvlovraPixelFormat {
  PIXEL_FORMAT_YUV_400 = 0,
  PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 1, /* nv12 */
  PIXEL_FORMAT_YVU_SEMIPLANAR_420 = 2, /* nv21 */
  PIXEL_FORMAT_YUV_SEMIPLANAR_422 = 3,
  PIXEL_FORMAT_YVU_SEMIPLANAR_422 = 4,
  PIXEL_FORMAT_YUV_SEMIPLANAR_444 = 5,
  PIXEL_FORMAT_YVU_SEMIPLANAR_444 = 6,
  PIXEL_FORMAT_YUYV_PACKED_422 = 7,
  PIXEL_FORMAT_UYVY_PACKED_422 = 8,
  PIXEL_FORMAT_YVYU_PACKED_422 = 9,
  PIXEL_FORMAT_VYUY_PACKED_422 = 10,
  PIXEL_FORMAT_YUV_PACKED_444 = 11,
  PIXEL_FORMAT_RGB_888 = 12,
  PIXEL_FORMAT_BGR_888 = 13,
  PIXEL_FORMAT_ARGB_8888 = 14,
  PIXEL_FORMAT_ABGR_8888 = 15,
  PIXEL_FORMAT_RGBA_8888 = 16,
  PIXEL_FORMAT_BGRA_8888 = 17,
  PIXEL_FORMAT_YUV_SEMI_PLANNER_420_10BIT = 18,
  PIXEL_FORMAT_YVU_SEMI_PLANNER_420_10BIT = 19,
  PIXEL_FORMAT_YVU_PLANAR_420 = 1000,
  PIXEL_FORMAT_YVU_PLANAR_422 = 1001,
  PIXEL_FORMAT_UNKNOWN = 10000,
  PIXEL_FORMAT_MIN_ = -0x7FFFFFFF - 1,
  PIXEL_FORMAT_MAX_ = 0x7FFFFFFF
} tvlovraPixelFormat;

/* Channel modes, a bit set (15: every mode). */
typedef enum tvlovraChannelMode {
  OVRA_CHANNEL_MODE_VPC = 1,
  OVRA_CHANNEL_MODE_JPEGD = 2,
  OVRA_CHANNEL_MODE_JPEGE = 4,
  OVRA_CHANNEL_MODE_PNGD = 8,
  OVRA_CHANNEL_MODE_MIN_ = -0x7FFFFFFF - 1,
  OVRA_CHANNEL_MODE_MAX_ = 0x7FFFFFFF
} tvlovraChannelMode;

/* Chroma layouts of a JPEG picture. */
typedef enum tvlovraJpegFormat {
  OVRA_JPEG_YUV444 = 0,
  OVRA_JPEG_YUV422 = 1,
  OVRA_JPEG_YUV420 = 2,
  OVRA_JPEG_YUV400 = 3,
  OVRA_JPEG_YUV440 = 4,
  OVRA_JPEG_YUV411 = 5,
  OVRA_JPEG_UNKNOWN = 1000,
  OVRA_JPEG_MIN_ = -0x7FFFFFFF - 1,
  OVRA_JPEG_MAX_ = 0x7FFFFFFF
} tvlovraJpegFormat;

#ifdef __cplusplus
}
#endif

#endif /* TVL_OVRA_BASE_H */
