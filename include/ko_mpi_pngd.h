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

#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attributes of a PNG decode channel (completed with the PNG decoder). */
typedef struct ko_pngd_chn_attr ko_pngd_chn_attr;

#ifdef __cplusplus
}
#endif

#endif /* KO_MPI_PNGD_H */
