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

/*
 * The functions return a media code of module 3 (0 on success). Where the
 * adapter serves no regions every call answers not supported (0xA0038008).
 * Nothing is checked here: null records reach the adapter.
 */
KO_API int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr);
KO_API int32_t ko_mpi_rgn_destroy(uint32_t handle);
KO_API int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* chn_attr);
KO_API int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn);
KO_API int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* chn_attr);
KO_API int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn, ko_rgn_chn_attr* chn_attr);
KO_API int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* canvas_info);
KO_API int32_t ko_mpi_rgn_update_canvas(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* KO_MPI_REGION_H */
