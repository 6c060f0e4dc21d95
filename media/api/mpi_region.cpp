// Overlay-region C API.
//
// Each function hands its call, unchecked, to the region interface, which
// exists only where the on-device adapter serves regions; without it every
// call is a reported not-supported refusal (0xA0038008, "EN0004").
//
// Thread-safe; no state.
#include "api/ovra_export_frame.h"
#include "ko_mpi_region.h"

namespace {

using ovra::IRegionWrapper;

// The call site is taken in the exported function and passed in, so reports name the export and
// not this helper. The noexcept means an exception that got out of RunExport would end the process
// instead of unwinding into a C caller.
template <typename Body>
int32_t Region(const ovra::log::CallSite& site, Body&& body) noexcept {
  // kNotSupported makes a missing interface an ordinary refusal, where the system and decode calls
  // answer kInternal. The empty braces are the list of pointers to test for null; nothing is
  // listed, so a null attribute or channel reaches the implementation.
  return ovra::RunExport<IRegionWrapper>(site, ovra::NullInterface::kNotSupported, {}, body);
}

}  // namespace

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) {
  // The inner call is the member of IRegionWrapper with the same name, so this does not recurse.
  // The caller picks the handle and passes it by value; none is handed back.
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_create(handle, attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_destroy(uint32_t handle) {
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_destroy(handle); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn,
                                                    const ko_rgn_chn_attr* chn_attr) {
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_attach_to_chn(handle, chn, chn_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) {
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_detach_from_chn(handle, chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                                       const ko_rgn_chn_attr* chn_attr) {
  return Region(OVRA_CALL_SITE,
                [&](IRegionWrapper& w) { return w.ko_mpi_rgn_set_display_attr(handle, chn, chn_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                                       ko_rgn_chn_attr* chn_attr) {
  // The implementation writes through chn_attr. When the interface is missing the lambda does not
  // run, and the record keeps what the caller had in it.
  return Region(OVRA_CALL_SITE,
                [&](IRegionWrapper& w) { return w.ko_mpi_rgn_get_display_attr(handle, chn, chn_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* canvas_info) {
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_get_canvas_info(handle, canvas_info); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_rgn_update_canvas(uint32_t handle) {
  return Region(OVRA_CALL_SITE, [&](IRegionWrapper& w) { return w.ko_mpi_rgn_update_canvas(handle); });
}
