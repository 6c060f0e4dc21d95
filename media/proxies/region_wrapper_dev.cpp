/*
 * Connects the region operations to functions looked up by name in the on-device adapter library.
 * A table pairs each symbol with the member pointer that receives it and the text logged when it
 * is missing, and the constructor runs the binding over that table. An operation then hands its
 * row and its bound pointer to a shared forwarding helper, together with the caller's arguments.
 * Row and pointer are named separately in each method, so enum, table and methods have to be
 * changed together.
 */
#include "region_wrapper_dev.h"

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of RegionWrapperDev::kRows.
enum RegionRow : size_t {
  kCreate,
  kDestroy,
  kAttachToChn,
  kDetachFromChn,
  kSetDisplayAttr,
  kGetDisplayAttr,
  kGetCanvasInfo,
  kUpdateCanvas,
  // Stays last: it is the count of the names above it, 8 here, which LoadFunctions compares with
  // the length of the table.
  kRegionRows
};

// No region row runs the device-id hook, so the hook-failure answer is never
// given.
constexpr adapter::Answers kAnswers = {ERR_RGN_NOT_SUPPORT, ERR_RGN_SYS_ERROR, false};

}  // namespace

// A static member, so its initializer may name the private pointers. Rows must follow the order of
// RegionRow: with two rows swapped, each symbol would still reach its own pointer, but a missing
// function would be logged with the other operation's text.
const RegionWrapperDev::Row RegionWrapperDev::kRows[] = {
    {"ko_mpi_rgn_create", &Store<&RegionWrapperDev::rgnCreateFunPtr_>, "ko_mpi_rgn_create is not supported", false},
    {"ko_mpi_rgn_destroy", &Store<&RegionWrapperDev::rgnDestroyFunPtr_>, "ko_mpi_rgn_destroy is not supported", false},
    {"ko_mpi_rgn_attach_to_chn", &Store<&RegionWrapperDev::rgnAttachToChnFunPtr_>,
     "ko_mpi_rgn_attach_to_chn is not supported", false},
    {"ko_mpi_rgn_detach_from_chn", &Store<&RegionWrapperDev::rgnDetachFromChnFunPtr_>,
     "ko_mpi_rgn_detach_from_chn is not supported", false},
    {"ko_mpi_rgn_set_display_attr", &Store<&RegionWrapperDev::rgnSetDisplayAttrFunPtr_>,
     "ko_mpi_rgn_set_display_attr is not supported", false},
    {"ko_mpi_rgn_get_display_attr", &Store<&RegionWrapperDev::rgnGetDisplayAttrFunPtr_>,
     "ko_mpi_rgn_get_display_attr is not supported", false},
    {"ko_mpi_rgn_get_canvas_info", &Store<&RegionWrapperDev::rgnGetCanvasInfoFunPtr_>,
     "ko_mpi_rgn_get_canvas_info is not supported", false},
    {"ko_mpi_rgn_update_canvas", &Store<&RegionWrapperDev::rgnUpdateCanvasFunPtr_>,
     "ko_mpi_rgn_update_canvas is not supported", false},
};

RegionWrapperDev::RegionWrapperDev() { LoadFunctions(); }

void RegionWrapperDev::LoadFunctions() {
  // Compares lengths only, so rows in the wrong order still pass. It must stand below the
  // definition of kRows, because the header declares the array without a bound and sizeof needs
  // one.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kRegionRows, "one row per symbol");
  adapter::BindAdapter(*this, kRows,
                       {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "RegionLoadFunc"}, "region", true});
}

int32_t RegionWrapperDev::ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCreate], rgnCreateFunPtr_, handle, attr);
}

int32_t RegionWrapperDev::ko_mpi_rgn_destroy(uint32_t handle) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kDestroy], rgnDestroyFunPtr_, handle);
}

int32_t RegionWrapperDev::ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn,
                                                   const ko_rgn_chn_attr* chnAttr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kAttachToChn], rgnAttachToChnFunPtr_, handle, chn, chnAttr);
}

int32_t RegionWrapperDev::ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kDetachFromChn], rgnDetachFromChnFunPtr_, handle, chn);
}

// The attach pointer has the same type as the one used here, so the compiler does not notice if
// the two are exchanged.
int32_t RegionWrapperDev::ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                                      const ko_rgn_chn_attr* chnAttr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetDisplayAttr], rgnSetDisplayAttrFunPtr_, handle, chn,
                          chnAttr);
}

int32_t RegionWrapperDev::ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                                      ko_rgn_chn_attr* chnAttr) {
  // chnAttr is not const here, so the set pointer would also compile in this place; the reverse
  // mistake is rejected.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetDisplayAttr], rgnGetDisplayAttrFunPtr_, handle, chn,
                          chnAttr);
}

int32_t RegionWrapperDev::ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* canvasInfo) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetCanvasInfo], rgnGetCanvasInfoFunPtr_, handle, canvasInfo);
}

int32_t RegionWrapperDev::ko_mpi_rgn_update_canvas(uint32_t handle) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kUpdateCanvas], rgnUpdateCanvasFunPtr_, handle);
}

}  // namespace ovra
