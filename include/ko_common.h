/*
 * Common definitions of the media C API: export marker, module ids, the
 * public pixel-format and payload-type enumerations, and the records that
 * several modules share (frames, pictures, image information, image streams,
 * channel addresses).
 *
 * Records are laid out with natural alignment on a 64-bit host; every size
 * and offset that other components rely on is pinned by a static_assert at
 * the end of the header. The channel address of the binding and region
 * calls is declared by name only: it is laid out by the on-device adapter,
 * which the media library passes it to unread.
 *
 * The enumerations a caller fills (here, in ko_mpi_vdec.h, ko_mpi_venc.h and
 * ko_mpi_vpc.h) have a fixed 32-bit unsigned underlying type in C++: a
 * caller may store any 32-bit value in them, which the checks then refuse
 * as they refuse any other unknown value. Their layout and size are the
 * same in C and C++.
 */
#ifndef KO_COMMON_H
#define KO_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KO_EXTERN_C extern "C"
#else
#define KO_EXTERN_C
#endif

/* Marks a function as part of a library's exported interface. */
#define KO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Module id: bits 16 to 23 of a media error code. */
typedef enum ko_mod_id
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_ID_SYS = 2,
  KO_ID_RGN = 3,
  KO_ID_VDEC = 5, /* video and JPEG decode */
  KO_ID_VPC = 7,
  KO_ID_VENC = 8, /* video and JPEG encode */
  KO_ID_PNGD = 0x40,
  KO_ID_BUTT = 0x7FFFFFFF
} ko_mod_id;

typedef enum ko_bool
#ifdef __cplusplus
    : uint32_t
#endif
{ KO_FALSE = 0, KO_TRUE = 1 } ko_bool;

/*
 * Public pixel formats; the library binds them by number. Where only the
 * family of a value is fixed (the channel or plane order is the
 * implementation's), its name carries the family and the value.
 */
typedef enum ko_pixel_format
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_PIXEL_FORMAT_YUV_400 = 0,
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 1, /* nv12 */
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420 = 2, /* nv21 */
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422 = 3,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422 = 4,
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444 = 5,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444 = 6,
  KO_PIXEL_FORMAT_YUYV_PACKED_422 = 7,
  KO_PIXEL_FORMAT_UYVY_PACKED_422 = 8,
  KO_PIXEL_FORMAT_YVYU_PACKED_422 = 9,
  KO_PIXEL_FORMAT_VYUY_PACKED_422 = 10,
  KO_PIXEL_FORMAT_YUV_PACKED_444 = 11,
  KO_PIXEL_FORMAT_RGB_888 = 12,
  KO_PIXEL_FORMAT_BGR_888 = 13,
  /* four-channel 8-bit RGB */
  KO_PIXEL_FORMAT_XRGB_8888_14 = 14,
  KO_PIXEL_FORMAT_XRGB_8888_15 = 15,
  KO_PIXEL_FORMAT_XRGB_8888_16 = 16,
  KO_PIXEL_FORMAT_XRGB_8888_17 = 17,
  KO_PIXEL_FORMAT_OTHER_18 = 18,
  KO_PIXEL_FORMAT_OTHER_19 = 19,
  /* planar YUV */
  KO_PIXEL_FORMAT_YUV_PLANAR_20 = 20,
  KO_PIXEL_FORMAT_YUV_PLANAR_21 = 21,
  KO_PIXEL_FORMAT_YUV_PLANAR_444_22 = 22,
  KO_PIXEL_FORMAT_YUV_PLANAR_55 = 55,
  KO_PIXEL_FORMAT_YUV_PLANAR_56 = 56,
  KO_PIXEL_FORMAT_YUV_PLANAR_444_57 = 57,
  KO_PIXEL_FORMAT_YUV_444_58 = 58,
  /* YUV 4:1:1 */
  KO_PIXEL_FORMAT_YUV_411_61 = 61,
  KO_PIXEL_FORMAT_YUV_411_62 = 62,
  KO_PIXEL_FORMAT_YUV_411_63 = 63,
  KO_PIXEL_FORMAT_YUV_411_64 = 64,
  /* YUV 4:4:0 */
  KO_PIXEL_FORMAT_YUV_440_65 = 65,
  KO_PIXEL_FORMAT_YUV_440_66 = 66,
  /* three-channel 8-bit RGB */
  KO_PIXEL_FORMAT_RGB_888_69 = 69,
  KO_PIXEL_FORMAT_RGB_888_70 = 70,
  /* floating-point RGB */
  KO_PIXEL_FORMAT_RGB_FP_110 = 110,
  KO_PIXEL_FORMAT_RGB_FP_111 = 111,
  KO_PIXEL_FORMAT_RGB_FP_112 = 112,
  KO_PIXEL_FORMAT_RGB_FP_113 = 113,
  KO_PIXEL_FORMAT_RGB_FP_114 = 114,
  KO_PIXEL_FORMAT_RGB_FP_115 = 115,
  KO_PIXEL_FORMAT_RGB_FP_116 = 116,
  KO_PIXEL_FORMAT_RGB_FP_117 = 117,
  KO_PIXEL_FORMAT_RGB_FP_118 = 118,
  KO_PIXEL_FORMAT_RGB_FP_119 = 119,
  KO_PIXEL_FORMAT_RGB_FP_120 = 120,
  KO_PIXEL_FORMAT_RGB_FP_121 = 121,
  KO_PIXEL_FORMAT_RGB_FP_122 = 122,
  KO_PIXEL_FORMAT_RGB_FP_123 = 123,
  KO_PIXEL_FORMAT_RGB_FP_124 = 124,
  KO_PIXEL_FORMAT_RGB_FP_125 = 125,
  KO_PIXEL_FORMAT_RGB_FP_126 = 126,
  KO_PIXEL_FORMAT_RGB_FP_127 = 127,
  KO_PIXEL_FORMAT_RGB_FP_128 = 128,
  KO_PIXEL_FORMAT_RGB_FP_129 = 129,
  /* floating-point single channel */
  KO_PIXEL_FORMAT_Y_FP_130 = 130,
  KO_PIXEL_FORMAT_Y_FP_131 = 131,
  KO_PIXEL_FORMAT_Y_FP_132 = 132,
  KO_PIXEL_FORMAT_Y_FP_133 = 133,
  KO_PIXEL_FORMAT_Y_FP_134 = 134,
  KO_PIXEL_FORMAT_Y_FP_135 = 135,
  KO_PIXEL_FORMAT_Y_FP_136 = 136,
  KO_PIXEL_FORMAT_Y_FP_137 = 137,
  KO_PIXEL_FORMAT_Y_FP_138 = 138,
  KO_PIXEL_FORMAT_Y_FP_139 = 139,
  KO_PIXEL_FORMAT_Y_FP_140 = 140,
  /* YUV 4:4:0 semi-planar (yuv440sp) */
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440 = 1000,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440 = 1001,
  KO_PIXEL_FORMAT_Y_FP_1002 = 1002,
  KO_PIXEL_FORMAT_OTHER_1003 = 1003,
  KO_PIXEL_FORMAT_RGB_FP_1004 = 1004,
  KO_PIXEL_FORMAT_RGB_FP_1005 = 1005,
  KO_PIXEL_FORMAT_RGB_FP_1006 = 1006,
  KO_PIXEL_FORMAT_RGB_FP_1007 = 1007,
  KO_PIXEL_FORMAT_RGB_FP_1008 = 1008,
  KO_PIXEL_FORMAT_RGB_FP_1009 = 1009,
  KO_PIXEL_FORMAT_RGB_FP_1010 = 1010,
  KO_PIXEL_FORMAT_RGB_FP_1011 = 1011,
  KO_PIXEL_FORMAT_RGB_FP_1012 = 1012,
  KO_PIXEL_FORMAT_RGB_FP_1013 = 1013,
  KO_PIXEL_FORMAT_RGB_FP_1014 = 1014,
  KO_PIXEL_FORMAT_RGB_FP_1015 = 1015,
  /* no format chosen (values from 10000 on are refused as formats) */
  KO_PIXEL_FORMAT_UNKNOWN = 10000,
  KO_PIXEL_FORMAT_BUTT = 0x7FFFFFFF
} ko_pixel_format;

/* Stream payload types; 26, 96 and 265 route decode and encode channels. */
typedef enum ko_payload_type
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_PT_JPEG = 26,
  KO_PT_H264 = 96,
  KO_PT_H265 = 265,
  KO_PT_PNG = 268,
  KO_PT_BUTT = 0x7FFFFFFF
} ko_payload_type;

/* Colour-conversion mode of a channel: 0 to 5 the built-in matrices, 100
 * the user's coefficients. */
typedef enum ko_csc_matrix
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_CSC_MATRIX_BT601_WIDE = 0,
  KO_CSC_MATRIX_BT601_NARROW = 1,
  KO_CSC_MATRIX_BT709_WIDE = 2,
  KO_CSC_MATRIX_BT709_NARROW = 3,
  KO_CSC_MATRIX_BT2020_WIDE = 4,
  KO_CSC_MATRIX_BT2020_NARROW = 5,
  KO_CSC_MATRIX_USER = 100,
  KO_CSC_MATRIX_BUTT = 0x7FFFFFFF
} ko_csc_matrix;

/* User colour-conversion coefficients: [0..8] a 3 x 3 matrix by rows,
 * [9..11] the input offset vector, [12..23] twelve further values. */
typedef struct ko_csc_coefficient {
  double csc_coef[24];
} ko_csc_coefficient;

/* The address of a channel for binding and region calls; the media library
 * passes it on without reading it. */
typedef struct ko_mpp_chn ko_mpp_chn;

/*
 * A frame with its metadata, as the decoders deliver it and the encoders take
 * it. Words marked "carried" are passed between the public and the internal
 * records unchanged and interpreted only by the implementations; "public
 * only" fields have no internal counterpart.
 */
typedef struct ko_video_frame {
  uint32_t width;
  uint32_t height;
  uint32_t frame_flags; /* carried */
  ko_pixel_format pixel_format;
  uint32_t frame_attr[4];   /* carried */
  uint32_t aux_stride[3];   /* carried */
  uint32_t width_stride[3]; /* bytes per row of each plane */
  uint32_t height_stride[3];
  uint32_t reserved0;
  uint64_t ext_addr0[3]; /* carried */
  uint64_t ext_addr1[3]; /* carried */
  uint64_t ext_addr2[3]; /* carried */
  uint64_t virt_addr[3]; /* device addresses of the planes */
  uint32_t frame_id;     /* carried */
  uint32_t reserved1;
  uint64_t time_stamp; /* carried */
  uint64_t user_data;  /* carried */
  uint64_t reserved2;  /* public only */
  uint32_t result;     /* carried; a JPEG decode writes 0 on success, 1 for a failed task */
  uint32_t reserved3;
  uint64_t reserved4;    /* public only */
  uint64_t ext_info0[3]; /* carried */
  uint64_t reserved5;    /* public only */
  uint64_t ext_info1[2]; /* carried */
  uint64_t reserved6;    /* public only */
  uint64_t ext_info2[3]; /* carried */
  uint64_t reserved7;    /* public only */
  uint64_t ext_info3[2]; /* carried */
} ko_video_frame;

typedef struct ko_video_frame_info {
  ko_video_frame v_frame;
  uint32_t extra[2]; /* carried by decode; not carried into a JPEG encode request */
} ko_video_frame_info;

/* A picture description: device address, buffer size, sizes, strides and
 * format. */
typedef struct ko_pic_info {
  uint64_t picture_address; /* device address; 0 means missing */
  uint32_t picture_buffer_size;
  uint32_t picture_width;
  uint32_t picture_height;
  uint32_t picture_width_stride;  /* bytes */
  uint32_t picture_height_stride; /* rows */
  ko_pixel_format picture_format;
} ko_pic_info;

/* Image information returned by the image-information queries. */
typedef struct ko_img_info {
  uint32_t width;
  uint32_t height;
  uint32_t width_stride;
  uint32_t height_stride;
  uint32_t img_buf_size;
  uint32_t pixel_format; /* a ko_pixel_format, or a JPEG sampling layout where a query says so */
  uint32_t reserved[4];  /* callers leave 0 */
} ko_img_info;

/* An image data buffer: a JPEG encode output buffer or a PNG input stream. */
typedef struct ko_img_stream {
  uint32_t type; /* ko_payload_type of the data */
  uint32_t reserved0;
  uint64_t addr; /* address of the data */
  uint32_t len;  /* bytes */
  uint32_t reserved1;
  uint64_t reserved2[2];
} ko_img_stream;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_mod_id) == 4, "ko_mod_id is 32-bit");
static_assert(sizeof(ko_bool) == 4, "ko_bool is 32-bit");
static_assert(sizeof(ko_pixel_format) == 4, "ko_pixel_format is 32-bit");
static_assert(sizeof(ko_payload_type) == 4, "ko_payload_type is 32-bit");
static_assert(sizeof(ko_csc_matrix) == 4, "ko_csc_matrix is 32-bit");
static_assert(sizeof(ko_csc_coefficient) == 192, "ko_csc_coefficient layout");

static_assert(offsetof(ko_video_frame, pixel_format) == 12, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, aux_stride) == 32, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, width_stride) == 44, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, height_stride) == 56, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_addr0) == 72, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_addr1) == 96, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_addr2) == 120, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, virt_addr) == 144, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, frame_id) == 168, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, time_stamp) == 176, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, reserved2) == 192, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, result) == 200, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, reserved4) == 208, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_info0) == 216, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, reserved5) == 240, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_info1) == 248, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, reserved6) == 264, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_info2) == 272, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, reserved7) == 296, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame, ext_info3) == 304, "ko_video_frame layout");
static_assert(sizeof(ko_video_frame) == 320, "ko_video_frame layout");
static_assert(offsetof(ko_video_frame_info, extra) == 320, "ko_video_frame_info layout");
static_assert(sizeof(ko_video_frame_info) == 328, "ko_video_frame_info layout");

static_assert(sizeof(ko_pic_info) == 32, "ko_pic_info layout");
static_assert(offsetof(ko_pic_info, picture_buffer_size) == 8, "ko_pic_info layout");
static_assert(offsetof(ko_pic_info, picture_format) == 28, "ko_pic_info layout");

static_assert(offsetof(ko_img_info, img_buf_size) == 16, "ko_img_info layout");
static_assert(offsetof(ko_img_info, pixel_format) == 20, "ko_img_info layout");
static_assert(offsetof(ko_img_info, reserved) == 24, "ko_img_info layout");

static_assert(sizeof(ko_img_stream) == 40, "ko_img_stream layout");
static_assert(offsetof(ko_img_stream, addr) == 8, "ko_img_stream layout");
static_assert(offsetof(ko_img_stream, len) == 16, "ko_img_stream layout");
#endif

#endif /* KO_COMMON_H */
