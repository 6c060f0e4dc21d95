// The overlay-region module interface. Its only implementation forwards to
// the on-device adapter library; outside that family there is no region
// interface at all. No defaults and no upper-case set; results are media
// codes of module 3. The region handle is chosen by the caller at creation.
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (the destructor takes
// the first two slots); add nothing in between and keep the order.
//
// The interface keeps no state and is thread-safe; implementations do their
// own locking.
#pragma once

#include <cstdint>

#include "ko_common.h"
#include "ko_mpi_region.h"

namespace ovra {

class IRegionWrapper {
 public:
  virtual ~IRegionWrapper() = default;

  virtual int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) = 0;
  virtual int32_t ko_mpi_rgn_destroy(uint32_t handle) = 0;
  virtual int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* chnAttr) = 0;
  virtual int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) = 0;
  virtual int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                              const ko_rgn_chn_attr* chnAttr) = 0;
  virtual int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn, ko_rgn_chn_attr* chnAttr) = 0;
  virtual int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* canvasInfo) = 0;
  virtual int32_t ko_mpi_rgn_update_canvas(uint32_t handle) = 0;
};

}  // namespace ovra
