/*
 * System C API of the media library: media service start and stop, device
 * media memory, the user-space event poll, channel colour matrices, binding,
 * the chip sub-type, the version and the image-alignment query.
 */
#ifndef KO_MPI_SYS_H
#define KO_MPI_SYS_H

#include <stddef.h>
#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Input of the image-alignment query. */
typedef struct ko_img_base_info {
  uint32_t width;  /* pixels */
  uint32_t height; /* rows */
  ko_pixel_format format;
  uint64_t reserved[2]; /* must be 0 */
} ko_img_base_info;

/* Result of the image-alignment query. */
typedef struct ko_img_align_info {
  uint32_t width_stride;  /* bytes per row of the first plane */
  uint32_t height_stride; /* rows */
  uint64_t img_buf_size;  /* bytes */
  uint64_t reserved[2];   /* must be 0 on input */
} ko_img_align_info;

/* Module types of the image-alignment query. */
enum {
  KO_ALIGN_MOD_VPC = 0,
  KO_ALIGN_MOD_VENC = 1,
  KO_ALIGN_MOD_VDEC = 2,
  KO_ALIGN_MOD_JPEGE = 3,
  KO_ALIGN_MOD_JPEGD = 4,
  KO_ALIGN_MOD_PNGD = 5,
  KO_ALIGN_MOD_OVRA = 100
};

/* The chip sub-type (answered on chip type 2 on the device only). */
KO_API int32_t ko_mpi_sys_get_chip_type(uint32_t* chip_type);

/* Width stride, height stride and buffer size for a picture that passes
 * through the listed modules: the layout of the module that needs the
 * largest buffer. */
KO_API int32_t ko_mpi_sys_get_image_align_info(const uint32_t* mod_type, uint32_t mod_num,
                                               const ko_img_base_info* img_base_info,
                                               ko_img_align_info* img_align_info);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_img_base_info) == 32, "ko_img_base_info layout");
static_assert(offsetof(ko_img_base_info, reserved) == 16, "ko_img_base_info layout");
static_assert(sizeof(ko_img_align_info) == 32, "ko_img_align_info layout");
static_assert(offsetof(ko_img_align_info, img_buf_size) == 8, "ko_img_align_info layout");
#endif

#endif /* KO_MPI_SYS_H */
