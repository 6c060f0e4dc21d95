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

/* One event of the user-space event poll: the interest mask in a control
 * call, the readiness in a wait result, and a user value returned
 * unchanged. */
typedef struct ko_epoll_event {
  uint32_t events; /* KO_EPOLL_IN, KO_EPOLL_ET */
  uint64_t data;
} ko_epoll_event;

#define KO_EPOLL_IN 0x1u        /* results queued on the channel */
#define KO_EPOLL_ET 0x80000000u /* edge-triggered registration */

/* Operations of ko_mpi_sys_ctl_epoll. */
enum { KO_EPOLL_CTL_ADD = 1, KO_EPOLL_CTL_MOD = 2, KO_EPOLL_CTL_DEL = 3 };

/* Start and stop of the media service on the calling thread's device; the
 * first start brings it up, the last stop takes it down. */
KO_API int32_t ko_mpi_sys_init(void);
KO_API int32_t ko_mpi_sys_exit(void);

/* Device memory for media buffers. */
KO_API int32_t ko_mpi_ovra_malloc(uint32_t dev_id, void** dev_ptr, uint64_t size);
KO_API int32_t ko_mpi_ovra_malloc_with_flag(uint32_t dev_id, void** dev_ptr, uint64_t size, uint64_t flag);
KO_API int32_t ko_mpi_ovra_free(void* dev_ptr);

/* The user-space event poll over channel descriptors. time_out in ms: 0 does
 * not wait, -1 waits without limit. */
KO_API int32_t ko_mpi_sys_create_epoll(int32_t size, int32_t* epoll_fd);
KO_API int32_t ko_mpi_sys_ctl_epoll(int32_t epoll_fd, int32_t operation, int32_t fd, ko_epoll_event* event);
KO_API int32_t ko_mpi_sys_wait_epoll(int32_t epoll_fd, ko_epoll_event* events, int32_t max_events, int32_t time_out,
                                     int32_t* event_num);
KO_API int32_t ko_mpi_sys_close_epoll(int32_t epoll_fd);

/* Colour-conversion matrix of a channel. */
KO_API int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id mod_id, int32_t chn, ko_csc_matrix csc_matrix,
                                             ko_csc_coefficient* csc_coefficient);
KO_API int32_t ko_mpi_sys_get_chn_csc_matrix(ko_mod_id mod_id, int32_t chn, ko_csc_matrix* csc_matrix,
                                             ko_csc_coefficient* csc_coefficient);

/* Binding of two channels (chip types 7 and 8). */
KO_API int32_t ko_mpi_sys_bind(const ko_mpp_chn* src_chn, const ko_mpp_chn* dest_chn);
KO_API int32_t ko_mpi_sys_unbind(const ko_mpp_chn* src_chn, const ko_mpp_chn* dest_chn);

/* The chip sub-type (chip type 2 only). */
KO_API int32_t ko_mpi_sys_get_chip_type(uint32_t* chip_type);

/* The library's version: 1.13.0. */
KO_API int32_t ko_mpi_ovra_get_version(uint32_t* major_version, uint32_t* minor_version, uint32_t* patch_version);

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
static_assert(sizeof(ko_epoll_event) == 16, "ko_epoll_event layout");
static_assert(offsetof(ko_epoll_event, data) == 8, "ko_epoll_event layout");
#endif

#endif /* KO_MPI_SYS_H */
