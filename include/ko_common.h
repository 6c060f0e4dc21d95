/*
 * Common definitions of the media C API: export marker, module ids and the
 * public pixel-format and payload-type enumerations.
 */
#ifndef KO_COMMON_H
#define KO_COMMON_H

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
typedef enum ko_mod_id {
  KO_ID_SYS = 2,
  KO_ID_RGN = 3,
  KO_ID_VDEC = 5, /* video and JPEG decode */
  KO_ID_VPC = 7,
  KO_ID_VENC = 8, /* video and JPEG encode */
  KO_ID_PNGD = 0x40,
  KO_ID_BUTT = 0x7FFFFFFF
} ko_mod_id;

/* Public pixel formats; the library binds them by number. */
typedef enum ko_pixel_format {
  KO_PIXEL_FORMAT_YUV_400 = 0,
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 1,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420 = 2,
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422 = 3,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422 = 4,
  KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444 = 5,
  KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444 = 6,
  KO_PIXEL_FORMAT_YUYV_PACKED_422 = 7,
  KO_PIXEL_FORMAT_UYVY_PACKED_422 = 8,
  KO_PIXEL_FORMAT_YVYU_PACKED_422 = 9,
  KO_PIXEL_FORMAT_VYUY_PACKED_422 = 10,
  KO_PIXEL_FORMAT_RGB_888 = 12,
  KO_PIXEL_FORMAT_BGR_888 = 13,
  /* The other values the library accepts (0 to 22, 55 to 58, 61 to 66, 69,
   * 70, 110 to 140, 1000 to 1015) are completed with the API records. */
  KO_PIXEL_FORMAT_UNKNOWN = 10000,
  KO_PIXEL_FORMAT_BUTT = 0x7FFFFFFF
} ko_pixel_format;

/* Colour-conversion mode of a channel: 0 to 5 the built-in matrices, 100
 * the user's coefficients. */
typedef enum ko_csc_matrix {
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

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_csc_coefficient) == 192, "ko_csc_coefficient layout");
static_assert(sizeof(ko_csc_matrix) == 4, "ko_csc_matrix is 32-bit");
static_assert(sizeof(ko_pixel_format) == 4, "ko_pixel_format is 32-bit");
#endif

#endif /* KO_COMMON_H */
