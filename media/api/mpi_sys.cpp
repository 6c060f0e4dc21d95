// System C API: media service start and stop, device media memory, the
// user-space event poll, channel colour matrices, binding, the chip sub-type
// and the library's version. Every call but the version goes through the
// system interface (a missing one: "sys wrapper is null", "EN9999",
// 0xA0028015); the implementation checks the arguments. The image-alignment
// query lives in mpi_sys_align.cpp.
#include <cstddef>

#include "api/ovra_export_frame.h"
#include "base/PlatformInfo.h"
#include "interfaces/ovra_not_supported.h"
#include "ko_mpi_sys.h"

namespace {

using ovra::ISysWrapper;
using ovra::kSysFrame;
using ovra::log::CallSite;

// The caller's records are handed to the legacy operations as they are.
static_assert(sizeof(ko_epoll_event) == sizeof(ovra::koOVRA_EPOLL_EVENT_S), "poll event passed unchanged");
// Equal size alone would still let data sit at another offset. Both checks matter for the wait
// call, which passes an array: the size fixes the step between records, the offset fixes where
// data is found in each.
static_assert(offsetof(ko_epoll_event, data) == offsetof(ovra::koOVRA_EPOLL_EVENT_S, data),
              "poll event passed unchanged");

// Changes only the pointer's type. The implementation works on the caller's own memory, a null
// pointer stays null, and a pointer to the first of several records serves for the whole array.
ovra::koOVRA_EPOLL_EVENT_S* ToLegacy(ko_epoll_event* event) {
  return reinterpret_cast<ovra::koOVRA_EPOLL_EVENT_S*>(event);
}

// The library's version, a constant of the build.
constexpr uint32_t kVersionMajor = 1;
// The parts are handed out as separate numbers and have to be compared as numbers: 1.13 comes
// after 1.9.
constexpr uint32_t kVersionMinor = 13;
constexpr uint32_t kVersionPatch = 0;

template <typename Op>
int32_t CallSys(const CallSite& site, Op&& op) {
  // No pointer is listed for a null test, so null arguments go through to the operation. kInternal
  // treats a missing system interface as an internal error, not as an unsupported feature.
  return ovra::RunExport<ISysWrapper>(site, ovra::NullInterface::kInternal, {}, op);
}

// New-style operation on chip types 5, 7 and 8, the legacy one elsewhere.
template <typename NewOp, typename LegacyOp>
int32_t CallSysByEdition(const CallSite& site, NewOp&& newOp, LegacyOp&& legacyOp) {
  // The chip type is asked on every call, after the interface has been found, and just one of the
  // two operations runs. Both must return types that the conditional can bring to one result.
  return CallSys(site, [&](ISysWrapper& sys) { return ovra::UsesNewStyleOperations() ? newOp(sys) : legacyOp(sys); });
}

// Binding exists on chip types 7 and 8 only; elsewhere the refusal
// "<export> is not supported" with "EN0004".
template <typename Op>
int32_t CallSysBinding(const CallSite& site, Op&& op) {
  // The interface is looked up before the chip type, so without one the answer is the internal
  // error even on chips that have no binding. On a refused chip op does not run and the channel
  // pointers are not looked at.
  return CallSys(site, [&](ISysWrapper& sys) {
    if (!ovra::ChipTypeIn({ovra::kChipPellV2A, ovra::kChipPellV2B})) {
      // site.func supplies the export's name, so a refused bind reads "ko_mpi_sys_bind is not
      // supported". A call site taken inside this helper would lose that name.
      return ovra::RefuseNotSupported(kSysFrame, ovra::NamedReason(site.func), site);
    }
    return op(sys);
  });
}

}  // namespace

KO_EXTERN_C KO_API int32_t ko_mpi_sys_init(void) {
  return CallSys(OVRA_CALL_SITE, [](ISysWrapper& sys) { return sys.KO_MPI_SYS_Init(); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_exit(void) {
  return CallSys(OVRA_CALL_SITE, [](ISysWrapper& sys) { return sys.KO_MPI_SYS_Exit(); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_ovra_malloc(uint32_t dev_id, void** dev_ptr, uint64_t size) {
  return CallSysByEdition(
      OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.ko_mpi_ovra_malloc(dev_id, dev_ptr, size); },
      [&](ISysWrapper& sys) { return sys.KO_MPI_OvraMalloc(dev_id, dev_ptr, size); });
}

// On chip type 7 a call with flag 2 ends in the same operation as ko_mpi_ovra_malloc, and the
// caller is not told that the flag was dropped. On chip type 2 the flag is passed on.
KO_EXTERN_C KO_API int32_t ko_mpi_ovra_malloc_with_flag(uint32_t dev_id, void** dev_ptr, uint64_t size, uint64_t flag) {
  // The new-style allocation takes no flag.
  return CallSysByEdition(
      OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.ko_mpi_ovra_malloc(dev_id, dev_ptr, size); },
      [&](ISysWrapper& sys) { return sys.KO_MPI_OvraMalloc_With_Flag(dev_id, dev_ptr, size, flag); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_ovra_free(void* dev_ptr) {
  // The choice follows the chip type, not the pointer. It matches the choice made by both
  // allocation calls, so memory from a new-style allocation meets the new-style free; all three
  // must keep the same split.
  return CallSysByEdition(
      OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.ko_mpi_ovra_free(dev_ptr); },
      [&](ISysWrapper& sys) { return sys.KO_MPI_OvraFree(dev_ptr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_create_epoll(int32_t size, int32_t* epoll_fd) {
  // The new descriptor comes back through epoll_fd, since the return value carries the status. The
  // control, wait and close calls then take it by value.
  return CallSys(OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.KO_MPI_SYS_CreateEpoll(size, epoll_fd); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_ctl_epoll(int32_t epoll_fd, int32_t operation, int32_t fd,
                                                ko_epoll_event* event) {
  return CallSys(OVRA_CALL_SITE,
                 [&](ISysWrapper& sys) { return sys.KO_MPI_SYS_CtlEpoll(epoll_fd, operation, fd, ToLegacy(event)); });
}

// events must have room for max_events records. Unlike Linux epoll_wait, the number of events
// comes back through event_num and not as the return value.
KO_EXTERN_C KO_API int32_t ko_mpi_sys_wait_epoll(int32_t epoll_fd, ko_epoll_event* events, int32_t max_events,
                                                 int32_t time_out, int32_t* event_num) {
  return CallSys(OVRA_CALL_SITE, [&](ISysWrapper& sys) {
    return sys.KO_MPI_SYS_WaitEpoll(epoll_fd, ToLegacy(events), max_events, time_out, event_num);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_close_epoll(int32_t epoll_fd) {
  return CallSys(OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.KO_MPI_SYS_CloseEpoll(epoll_fd); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id mod_id, int32_t chn, ko_csc_matrix csc_matrix,
                                                         ko_csc_coefficient* csc_coefficient) {
  return CallSysByEdition(
      OVRA_CALL_SITE,
      [&](ISysWrapper& sys) { return sys.ko_mpi_sys_set_chn_csc_matrix(mod_id, chn, csc_matrix, csc_coefficient); },
      [&](ISysWrapper& sys) {
        // These casts convert nothing: the public and legacy enums must give the same numbers to
        // the same meanings, and the coefficient records must share one layout. A change to either
        // side has to be made on both.
        return sys.KO_MPI_SYS_SetChnCscMatrix(static_cast<ovra::koMOD_ID_E>(mod_id), chn,
                                              static_cast<ovra::koCSC_MATRIX_E>(csc_matrix),
                                              reinterpret_cast<ovra::koCSC_COEFFICIENT_S*>(csc_coefficient));
      });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_get_chn_csc_matrix(ko_mod_id mod_id, int32_t chn, ko_csc_matrix* csc_matrix,
                                                         ko_csc_coefficient* csc_coefficient) {
  return CallSysByEdition(
      OVRA_CALL_SITE,
      [&](ISysWrapper& sys) { return sys.ko_mpi_sys_get_chn_csc_matrix(mod_id, chn, csc_matrix, csc_coefficient); },
      [&](ISysWrapper& sys) {
        // Here the matrix is an out parameter, so the legacy operation writes its enum straight
        // into the caller's variable. The two enum types must therefore agree in width as well as
        // in numbering.
        return sys.KO_MPI_SYS_GetChnCscMatrix(static_cast<ovra::koMOD_ID_E>(mod_id), chn,
                                              reinterpret_cast<ovra::koCSC_MATRIX_E*>(csc_matrix),
                                              reinterpret_cast<ovra::koCSC_COEFFICIENT_S*>(csc_coefficient));
      });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_bind(const ko_mpp_chn* src_chn, const ko_mpp_chn* dest_chn) {
  return CallSysBinding(OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.ko_mpi_sys_bind(src_chn, dest_chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_unbind(const ko_mpp_chn* src_chn, const ko_mpp_chn* dest_chn) {
  return CallSysBinding(OVRA_CALL_SITE, [&](ISysWrapper& sys) { return sys.ko_mpi_sys_unbind(src_chn, dest_chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_sys_get_chip_type(uint32_t* chip_type) {
  // Kept in a local because the lambda needs it too; expanding the macro in there would describe
  // the lambda and not this export.
  const CallSite site = OVRA_CALL_SITE;
  return CallSys(site, [&](ISysWrapper& sys) {
    // Only the on-device adapter of chip type 2 knows the sub-type; the
    // refusal is not reported.
    if (!ovra::ChipTypeIn({ovra::kChipPellV1A})) return ovra::InterfaceNotSupported(site, kSysFrame.notSupport);
    // Reached on chip type 2 alone; on the others chip_type is left unwritten. A null chip_type is
    // left to the implementation.
    return sys.KO_MPI_SYS_GetChipType(chip_type);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_ovra_get_version(uint32_t* major_version, uint32_t* minor_version,
                                                   uint32_t* patch_version) {
  const CallSite site = OVRA_CALL_SITE;
  // GuardExport fetches no interface, so the version can be read without the media service. With
  // no implementation behind it to check the arguments, the null test has to be made here.
  return ovra::GuardExport(kSysFrame, site, [&]() -> int32_t {
    if (ovra::RefuseNullArgument(
            {{major_version, "major_version"}, {minor_version, "minor_version"}, {patch_version, "patch_version"}},
            site)) {
      // All three pointers are tested before the first write, so a null patch_version leaves the
      // other two outputs untouched.
      return static_cast<int32_t>(kSysFrame.nullArgument);
    }
    *major_version = kVersionMajor;
    *minor_version = kVersionMinor;
    *patch_version = kVersionPatch;
    return 0;
  });
}
