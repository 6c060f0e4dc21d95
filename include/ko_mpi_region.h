/*
 * Overlay-region C API of the media library: regions, their attachment to
 * channels, display attributes and canvases. Regions are served only where
 * the on-device adapter provides them; the library reads none of these
 * records and hands them to the adapter as they are.
 */
#ifndef KO_MPI_REGION_H
#define KO_MPI_REGION_H

#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records laid out as the on-device adapter expects them. */
typedef struct ko_rgn_attr ko_rgn_attr;
typedef struct ko_rgn_chn_attr ko_rgn_chn_attr;
typedef struct ko_rgn_canvas_info ko_rgn_canvas_info;

#ifdef __cplusplus
}
#endif

#endif /* KO_MPI_REGION_H */
