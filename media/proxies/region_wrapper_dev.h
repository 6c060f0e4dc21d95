// RegionWrapperDev: the overlay-region interface, served only on the device
// (run mode 0) of chip types 7 and 8, over the on-device adapter library
// (adapter_wrapper_dev.h). Each operation goes, unchecked and without the
// device-id hook, to the adapter function that bears its own public name,
// looked up on the adapter's handle; a name that resolves into this library
// itself (an adapter that links against it and lacks the function finds
// this library's export of the same name) counts as missing, so that no
// operation calls itself. A missing function answers 0xA0038008 after
// "<operation> is not supported".
//
// Thread-safe: the function pointers are bound by the constructor and only
// read afterwards; no lock, no other state. The destructor releases nothing.
#pragma once

#include <cstdint>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_region_wrapper.h"

namespace ovra {

class RegionWrapperDev : public IRegionWrapper {
 public:
  RegionWrapperDev();
  ~RegionWrapperDev() override = default;
  RegionWrapperDev(const RegionWrapperDev&) = delete;
  RegionWrapperDev& operator=(const RegionWrapperDev&) = delete;

  int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) override;
  int32_t ko_mpi_rgn_destroy(uint32_t handle) override;
  int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* chnAttr) override;
  int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) override;
  int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* chnAttr) override;
  int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn, ko_rgn_chn_attr* chnAttr) override;
  int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* canvasInfo) override;
  int32_t ko_mpi_rgn_update_canvas(uint32_t handle) override;

 private:
  using Row = adapter::Row<RegionWrapperDev>;
  // The adapter functions in binding order (region_wrapper_dev.cpp).
  static const Row kRows[];

  void LoadFunctions();

  // In the interface's order.
  int32_t (*rgnCreateFunPtr_)(uint32_t, const ko_rgn_attr*) = nullptr;
  int32_t (*rgnDestroyFunPtr_)(uint32_t) = nullptr;
  int32_t (*rgnAttachToChnFunPtr_)(uint32_t, const ko_mpp_chn*, const ko_rgn_chn_attr*) = nullptr;
  int32_t (*rgnDetachFromChnFunPtr_)(uint32_t, const ko_mpp_chn*) = nullptr;
  int32_t (*rgnSetDisplayAttrFunPtr_)(uint32_t, const ko_mpp_chn*, const ko_rgn_chn_attr*) = nullptr;
  int32_t (*rgnGetDisplayAttrFunPtr_)(uint32_t, const ko_mpp_chn*, ko_rgn_chn_attr*) = nullptr;
  int32_t (*rgnGetCanvasInfoFunPtr_)(uint32_t, ko_rgn_canvas_info*) = nullptr;
  int32_t (*rgnUpdateCanvasFunPtr_)(uint32_t) = nullptr;
};

}  // namespace ovra
