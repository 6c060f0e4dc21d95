/*
 * PNG decode C API of the media library: PNG decode channels, their input
 * streams and decoded pictures, and the header information of a PNG stream.
 *
 * The functions take the common records of ko_common.h: a stream is a
 * ko_img_stream (type KO_PT_PNG), a decoded picture a ko_pic_info and the
 * header information a ko_img_info.
 */
#ifndef KO_MPI_PNGD_H
#define KO_MPI_PNGD_H

#include <stdbool.h>
#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attributes of a PNG decode channel: ten words of the caller's values,
 * handed to the implementation unchanged. */
typedef struct ko_pngd_chn_attr {
  uint32_t attr[10];
} ko_pngd_chn_attr;

/* Whether the driver supports the PNG calls: false for the old driver
 * release whose API version is 0x40406, and when the version cannot be read.
 * The driver is asked on every call. */
KO_API bool check_is_driver_support_function(void);

/*
 * The functions. Every one returns a media code of module 0x40 (0 on
 * success); on a driver that check_is_driver_support_function refuses, every
 * one answers not supported before it looks at its arguments. Channels
 * (0 to 127) and time-outs (-1 without limit, 0, or milliseconds) are checked
 * by the implementation.
 */
KO_API int32_t ko_mpi_pngd_create_chn(int32_t chn, const ko_pngd_chn_attr* attr);
KO_API int32_t ko_mpi_pngd_destroy_chn(int32_t chn);
/* Decodes stream into png_pic_info's buffer; both addresses must be set. */
KO_API int32_t ko_mpi_pngd_send_stream(int32_t chn, const ko_img_stream* stream, ko_pic_info* png_pic_info,
                                       int32_t milli_sec);
/* Takes the oldest decoded picture and gives back the stream it came from. */
KO_API int32_t ko_mpi_pngd_get_image_data(int32_t chn, ko_pic_info* png_pic_info, ko_img_stream* stream,
                                          int32_t milli_sec);
/* Header information of a PNG stream (type KO_PT_PNG). */
KO_API int32_t ko_mpi_png_get_image_info(const ko_img_stream* stream, ko_img_info* img_info);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_pngd_chn_attr) == 40, "ko_pngd_chn_attr layout");
#endif

#endif /* KO_MPI_PNGD_H */
