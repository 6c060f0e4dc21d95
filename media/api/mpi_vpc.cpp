// Vision (VPC) C API: each export asks the wrapper manager for the vision
// interface and calls exactly one of its operations with its own arguments,
// or refuses the call on a chip type that does not have it. A missing
// interface is answered by the export's family:
//   R  "vpc wrapper is null", "EN9999", 0xA0078015 (channels, scaling, colour,
//      histogram, pyramid, batches, the two-stage paste);
//   L  the same line and code, no report (stitching, workspaces, remap tables);
//   P  the same line, 0xA0078006, no report (everything else).
// The chip type is read after the interface was found. Arguments are checked
// by the implementation; where a legacy operation is called it receives the
// caller's records as the internal records of the same layout.
#include <cstring>
#include <initializer_list>

#include "api/ovra_export_frame.h"
#include "base/PlatformInfo.h"
#include "interfaces/ovra_not_supported.h"
#include "ko_mpi_vpc.h"
#include "taven/hal.h"

namespace {

using ovra::IVpcWrapper;
using ovra::kVpcFrame;
using ovra::NullInterface;
using ovra::log::CallSite;

// These short names are the first argument of CallVpc and CallVpcGated. They decide only how a
// missing interface is answered; a refusal by chip type does not look at them, so a gated export
// of any family gives the same 0xA0078008.
constexpr NullInterface kR = NullInterface::kInternal;
constexpr NullInterface kL = NullInterface::kInternalNoReport;
constexpr NullInterface kP = NullInterface::kQuiet;

// The driver API version from which a vision channel's command buffer can be
// made read-only on chip type 4.
constexpr int kCmdBufReadOnlyApiVersion = 0x5060B;

// The internal record of each public record (one layout per pair).
template <typename Public>
struct LegacyOf;
// LegacyOf is declared but has no general definition, so a public record without a row here has no
// type to convert to, and ToLegacy on it fails to compile instead of casting to something
// arbitrary. The macro adds the ovra:: prefix itself, so rows name the internal type without it.
#define OVRA_LEGACY_PAIR(Public, Legacy) \
  template <>                            \
  struct LegacyOf<Public> {              \
    using type = ovra::Legacy;           \
  };
// A row is a promise that both structs agree in size, field order and padding, because ToLegacy
// only reinterprets the address. When a field is added to one side of a pair, the other side has
// to change with it. ko_vpc_make_border_info has no row since it travels by value and has its own
// overload below.
OVRA_LEGACY_PAIR(ko_vpc_chn_attr, koVPC_CHN_ATTR_S)
OVRA_LEGACY_PAIR(ko_vpc_pic_info, koVPC_PIC_INFO)
OVRA_LEGACY_PAIR(ko_vpc_crop_region_info, koVPC_CROP_INFO)
OVRA_LEGACY_PAIR(ko_vpc_crop_resize_region, koVPC_CROP_RESIZE_REGION)
OVRA_LEGACY_PAIR(ko_vpc_crop_resize_paste_region, koVPC_CROP_RESIZE_PASTE_REGION)
OVRA_LEGACY_PAIR(ko_vpc_crop_resize_border_region, koVPC_CROP_RESIZE_BORDER_REGION)
OVRA_LEGACY_PAIR(ko_vpc_crop_resize_resize_paste_region, koVPC_CROP_RESIZE_RESIZE_PASTE_REGION)
OVRA_LEGACY_PAIR(ko_csc_conf, VPC_CSC_CONF)
OVRA_LEGACY_PAIR(ko_vpc_histogram_config, VPC_HISTOGRAM_CONFIG_S)
OVRA_LEGACY_PAIR(ko_vpc_lut_remap, VPC_LUT_REMAP)
OVRA_LEGACY_PAIR(ko_roundview_stitching_param, KO_ROUNDVIEW_STITCH_PARA)
OVRA_LEGACY_PAIR(ko_roundview_stitching_pic_param, KO_ROUNDVIEW_STITCH_PIC_PARA)
OVRA_LEGACY_PAIR(ko_vpc_workspace_param, KO_VPC_WORKSPACE_PARAM)
OVRA_LEGACY_PAIR(ko_map_param, KO_MAP_PARAM)
OVRA_LEGACY_PAIR(ko_remap_lut, KO_REMAP_LUT)
#undef OVRA_LEGACY_PAIR

template <typename Public>
typename LegacyOf<Public>::type* ToLegacy(Public* record) {
  // Nothing is copied: the operation works on the caller's own memory, so whatever it writes into
  // the record is seen by the caller, and a null pointer stays null.
  return reinterpret_cast<typename LegacyOf<Public>::type*>(record);
}
// This overload takes the const records. For a const pointer the template above would look for
// LegacyOf of a const type, which has no row, and drops out of the choice; for a non-const pointer
// the template above is the better match. Constness is therefore kept on both paths without a cast
// at the call.
template <typename Public>
const typename LegacyOf<Public>::type* ToLegacy(const Public* record) {
  return reinterpret_cast<const typename LegacyOf<Public>::type*>(record);
}
// The batch exports pass an array of picture pointers, which the templates cannot serve because
// LegacyOf has rows for records, not for pointers to them. The array itself is reinterpreted, so
// its entries are neither copied nor checked here, and a null array stays null.
const ovra::koVPC_PIC_INFO** ToLegacy(const ko_vpc_pic_info** pictures) {
  return reinterpret_cast<const ovra::koVPC_PIC_INFO**>(pictures);
}
// Border settings are passed by value, so there is no caller's pointer to reinterpret and the
// bytes are copied into a fresh internal record.
ovra::koVPC_MAKE_BORD_INFO ToLegacy(const ko_vpc_make_border_info& border) {
  ovra::koVPC_MAKE_BORD_INFO legacy;
  // The size is that of the internal record, so the public one must be at least as large, or the
  // copy would read past its end. Field positions must match as well, since the bytes are moved
  // without regard to names.
  std::memcpy(&legacy, &border, sizeof(legacy));
  return legacy;
}

// The operation gets the interface as a reference, so its body needs no null test. Exports pass
// lambdas that capture their parameters by reference, which makes such a lambda valid only until
// the export returns; it must not be stored for later. The call site is taken in the export and
// handed down, because its func field supplies the name in refusal texts.
template <typename Op>
int32_t CallVpc(NullInterface missing, const CallSite& site, Op&& op) {
  return ovra::RunExport<IVpcWrapper>(site, missing, {}, op);
}

// The lower-case operation on chip types 5, 7 and 8, the legacy one elsewhere.
template <typename NewOp, typename LegacyOp>
int32_t ByEdition(IVpcWrapper& vpc, NewOp&& newOp, LegacyOp&& legacyOp) {
  // Exactly one of the two callables runs, chosen anew on each call. Both must return the same
  // type, a status code, and both receive the same interface object.
  return ovra::UsesNewStyleOperations() ? newOp(vpc) : legacyOp(vpc);
}

// The missing-interface answer is fixed to kR here. Exports of another family that also choose by
// edition, such as the stitching ones, therefore call ByEdition themselves inside their own gate.
template <typename NewOp, typename LegacyOp>
int32_t CallVpcByEdition(const CallSite& site, NewOp&& newOp, LegacyOp&& legacyOp) {
  return CallVpc(kR, site, [&](IVpcWrapper& vpc) { return ByEdition(vpc, newOp, legacyOp); });
}

// The reason text of a chip-gate refusal.
enum class Reason {
  // The wording is part of what a caller can observe, and it differs between exports that share a
  // chip list, so it is given per export and cannot be derived from the list.
  kInterface,          // "the interface <export> is not supported"
  kInterfaceFullStop,  // the same with a final full stop
  kNamed,              // "<export> is not supported"
};

// Calls `op` on the listed chip types; any other is refused with "EN0004"
// and 0xA0078008.
template <typename Op>
int32_t CallVpcGated(NullInterface missing, std::initializer_list<uint32_t> chipTypes, Reason reason,
                     const CallSite& site, Op&& op) {
  // The gate sits inside the callable, so it runs only once an interface is there. Moved in front
  // of CallVpc, it would change the answer when both conditions hold: a drawing export with no
  // interface on an unlisted chip now returns 0xA0078006, and would then return 0xA0078008.
  return CallVpc(missing, site, [&](IVpcWrapper& vpc) {
    if (ovra::ChipTypeIn(chipTypes)) return op(vpc);
    // For ko_mpi_vpc_draw_line with kInterfaceFullStop the text becomes "the interface
    // ko_mpi_vpc_draw_line is not supported."; with kNamed the export
    // ko_mpi_vpc_crop_resize_resize_paste gives "ko_mpi_vpc_crop_resize_resize_paste is not
    // supported".
    const std::string text = reason == Reason::kNamed
                                 ? ovra::NamedReason(site.func)
                                 : ovra::InterfaceReason(site.func, reason == Reason::kInterfaceFullStop);
    // On this path the operation is not called, so output arguments such as task_id keep the value
    // the caller put there. As an int32_t the code 0xA0078008 is the negative number -1610121208,
    // so callers should compare with zero and not test for a positive value.
    return ovra::RefuseNotSupported(kVpcFrame, text, site);
  });
}

// On chip type 4 a channel created with success gets a read-only command
// buffer when the driver can do it; the creation's code is returned in
// every case. Without a channel id (a null chnl) there is nothing to follow
// up.
int32_t FollowUpCreation(IVpcWrapper& vpc, int32_t created, const int32_t* chn) {
  // The tests run from left to right, so a failed creation is handed back before the chip type is
  // read. The null test has to come before the dereference below.
  if (created != 0 || !ovra::ChipTypeIn({ovra::kChipPellV1B}) || chn == nullptr) return created;
  // The driver is queried only after a successful creation on chip type 4, so other chips pay
  // neither for the query nor for its log lines. A driver reporting 0x5060A leaves the channel as
  // it was created, while 0x5060B or higher goes on. A failed query counts as too old.
  if (check_is_driver_support_version(kCmdBufReadOnlyApiVersion) != 1) return created;
  (void)vpc.KO_MPI_VPC_SetCmdBufReadOnly(*chn);
  // created is 0 here. The result of the read-only step is dropped on purpose: the channel exists
  // by now, and an error code would make the caller believe that it does not.
  return created;
}

// These lists stand at namespace scope because an initializer_list only refers to its array. Here
// the array lives as long as the program, so the copies passed to CallVpcGated stay valid. This
// one gates the mosaic, cover, line and OSD exports.
constexpr std::initializer_list<uint32_t> kDrawingChips = {ovra::kChipPellV2A, ovra::kChipPellV2B};
// Gates the hue, saturation, brightness and contrast exports and also ko_mpi_vpc_normalize, so a
// chip added here opens all five at once.
constexpr std::initializer_list<uint32_t> kColourChips = {ovra::kChipTarnV2};
// Covers setting the stitching parameters and the stitching itself. Reading the parameters back is
// gated by the narrower kPellV1AChips.
constexpr std::initializer_list<uint32_t> kStitchingChips = {ovra::kChipPellV1A, ovra::kChipPellV2B};
// Used where only a legacy operation is called, without a choice by edition: reading the stitching
// parameters and the two-stage paste. A chip may be added only if its legacy operation serves
// both.
constexpr std::initializer_list<uint32_t> kPellV1AChips = {ovra::kChipPellV1A};
// Shared by ko_mpi_vpc_set_chn_workspace and ko_mpi_vpc_get_remap_lut, which both choose by
// edition after the gate.
constexpr std::initializer_list<uint32_t> kWorkspaceChips = {ovra::kChipPellV1A, ovra::kChipTarnV2, ovra::kChipPellV2A,
                                                             ovra::kChipPellV2B};

}  // namespace

// Answers 1 or 0 and has no error code of its own: when the driver cannot be asked, the answer is
// 0, the same as for a driver that is too old. It talks to the driver layer directly and works
// without a vision interface.
KO_EXTERN_C KO_API int check_is_driver_support_version(int version) {
  int32_t driverVersion = 0;
  const drvError_t ret = halGetAPIVersion(&driverVersion);
  // The version is compared only after a successful query; on failure whatever is in driverVersion
  // is ignored and the driver's code goes to the log alone.
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("halGetAPIVersion error, ret = %d", static_cast<int>(ret));
    return 0;
  }
  // The version is logged in hexadecimal without a prefix, so 0x5060B appears as 5060b. The cast
  // matches the unsigned argument that %x expects.
  OVRA_LOGI("driverVersion = %x", static_cast<unsigned int>(driverVersion));
  // This is a plain numeric comparison in which an equal version counts as supported: for a
  // required 0x5060B, a driver with 0x5060B or 0x50700 gives 1 and one with 0x5060A gives 0.
  return driverVersion >= version ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Chosen by edition (missing interface: R).

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) {
  // The caller chooses the channel id. The follow-up is attached to the legacy branch only, which
  // is enough because chip type 4 is not among the types 5, 7 and 8 that take the other branch. It
  // receives the address of this call's own parameter, so its null test cannot stop it here.
  return CallVpcByEdition(
      OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_create_chn(chn, attr); },
      [&](IVpcWrapper& vpc) { return FollowUpCreation(vpc, vpc.KO_MPI_VPC_CreateChn(chn, ToLegacy(attr)), &chn); });
}

// Here the channel id comes back through chnl. The legacy creation runs while the arguments of
// FollowUpCreation are evaluated, and the id is read through the pointer only in its body, that
// is, after the creation. Passing the value of *chnl instead could read it too early and would
// dereference a null chnl.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_sys_create_chn(int32_t* chnl, const ko_vpc_chn_attr* attr) {
  return CallVpcByEdition(
      OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_sys_create_chn(chnl, attr); },
      [&](IVpcWrapper& vpc) { return FollowUpCreation(vpc, vpc.KO_MPI_VPC_SysCreateChn(chnl, ToLegacy(attr)), chnl); });
}

// Destruction has no counterpart to the follow-up of creation: whether or not the command buffer
// was made read-only, a single operation is called and its code returned.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_destroy_chn(int32_t chn) {
  return CallVpcByEdition(
      OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_destroy_chn(chn); },
      [&](IVpcWrapper& vpc) { return vpc.KO_MPI_VPC_DestroyChn(chn); });
}

// The task id goes in by value, whereas the processing exports take a pointer to it. The same
// channel number has to be given with it, as both are forwarded without being checked against each
// other here.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_get_process_result(chn, task_id, milli_sec); },
      [&](IVpcWrapper& vpc) { return vpc.KO_MPI_VPC_GetProcessResult(chn, task_id, milli_sec); });
}

// The scale factors, the interpolation number and the timeout pass through unchanged on both
// branches, so their ranges and special values are a matter for the operation. The source picture
// takes the const ToLegacy and the destination the non-const one.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                             double fx, double fy, uint32_t interpolation, uint32_t* task_id,
                                             int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_resize(chn, source_pic, dest_pic, fx, fy, interpolation, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_Resize(chn, ToLegacy(source_pic), ToLegacy(dest_pic), fx, fy, interpolation, task_id,
                                     milli_sec);
      });
}

// crop_info points to the first of count records, and the legacy branch casts just that address.
// This needs equal record sizes in both layouts: with a count of 3 the operation finds the third
// record at twice its own record size from the start.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* source_pic,
                                           ko_vpc_crop_region_info* crop_info, uint32_t count, uint32_t* task_id,
                                           int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_crop(chn, source_pic, crop_info, count, task_id, milli_sec); },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_Crop(chn, ToLegacy(source_pic), ToLegacy(crop_info), count, task_id, milli_sec);
      });
}

// As with plain cropping, the region array is reinterpreted in place. It is not const, so the
// internal record must match for writing as well as for reading.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                  ko_vpc_crop_resize_region* crop_resize_info, uint32_t count,
                                                  uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_crop_resize(chn, source_pic, crop_resize_info, count, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_CropResize(chn, ToLegacy(source_pic), ToLegacy(crop_resize_info), count, task_id,
                                         milli_sec);
      });
}

// This uses the same public region record as the batch variant ko_mpi_vpc_batch_crop_resize_paste,
// so a layout change in that record reaches both exports.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                        ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                        uint32_t count, uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_crop_resize_paste(chn, source_pic, crop_resize_paste_info, count, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_CropResizePaste(chn, ToLegacy(source_pic), ToLegacy(crop_resize_paste_info), count,
                                              task_id, milli_sec);
      });
}

// The arguments that need converting are all pointers here, so no border record is copied, unlike
// in ko_mpi_vpc_copy_make_border.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_crop_resize_make_border(
    int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_crop_resize_border_region* crop_resize_make_border_info,
    uint32_t count, uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_crop_resize_make_border(chn, source_pic, crop_resize_make_border_info, count, task_id,
                                                      milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_CropResizeMakeBorder(chn, ToLegacy(source_pic), ToLegacy(crop_resize_make_border_info),
                                                   count, task_id, milli_sec);
      });
}

// Only the two pictures differ in type between the branches; the legacy one gets them as views of
// the same memory, so changes to the destination record reach the caller.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                    ko_vpc_pic_info* dest_pic, uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_convert_color(chn, source_pic, dest_pic, task_id, milli_sec); },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_ConvertColor(chn, ToLegacy(source_pic), ToLegacy(dest_pic), task_id, milli_sec);
      });
}

// This differs from ko_mpi_vpc_convert_color by csc_conf, which is forwarded as a pointer and not
// tested here. A null one reaches the operation on either branch.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_convert_color_v2(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                       ko_vpc_pic_info* dest_pic, ko_csc_conf* csc_conf,
                                                       uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_convert_color_v2(chn, source_pic, dest_pic, csc_conf, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_ConvertColorV2(chn, ToLegacy(source_pic), ToLegacy(dest_pic), ToLegacy(csc_conf), task_id,
                                             milli_sec);
      });
}

// The legacy operation is spelled ConvertColor2Yuv420, so its name cannot be derived mechanically
// from the export's name when searching for it.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                              ko_vpc_pic_info* dest_pic, uint32_t* task_id,
                                                              int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_convert_color_to_yuv420(chn, source_pic, dest_pic, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_ConvertColor2Yuv420(chn, ToLegacy(source_pic), ToLegacy(dest_pic), task_id, milli_sec);
      });
}

// make_border_info arrives by value. The newer operation gets it as it is, while the legacy branch
// builds an internal copy through the memcpy overload; changes made to that copy do not reach the
// caller.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                       ko_vpc_pic_info* dest_pic,
                                                       ko_vpc_make_border_info make_border_info, uint32_t* task_id,
                                                       int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_copy_make_border(chn, source_pic, dest_pic, make_border_info, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_CopyMakeBorder(chn, ToLegacy(source_pic), ToLegacy(dest_pic), ToLegacy(make_border_info),
                                             task_id, milli_sec);
      });
}

// lut_remap is const and keeps that through the const overload of ToLegacy, so the legacy
// operation cannot be given write access to the table by accident.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                    ko_vpc_pic_info* dest_pic, const ko_vpc_lut_remap* lut_remap,
                                                    uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_equalize_hist(chn, source_pic, dest_pic, lut_remap, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_EqualizeHist(chn, ToLegacy(source_pic), ToLegacy(dest_pic), ToLegacy(lut_remap), task_id,
                                           milli_sec);
      });
}

// source_pic is an array of pointers and needs the special ToLegacy overload. count is an array
// here, not a single number as in the export for one picture. Neither its length nor pic_num is
// examined before the call, and a zero pic_num is forwarded like any other value.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_batch_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* source_pic[],
                                                              uint32_t pic_num,
                                                              ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                              uint32_t count[], uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_batch_crop_resize_paste(chn, source_pic, pic_num, crop_resize_paste_info, count, task_id,
                                                      milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_BatchCropResizePaste(chn, ToLegacy(source_pic), pic_num, ToLegacy(crop_resize_paste_info),
                                                   count, task_id, milli_sec);
      });
}

// This follows the same pattern as the paste batch with border regions: the regions form one flat
// array behind a single pointer, while the pictures are reached through an array of pointers. The
// two therefore go through different ToLegacy overloads.
KO_EXTERN_C KO_API int32_t
ko_mpi_vpc_batch_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
                                         ko_vpc_crop_resize_border_region* crop_resize_make_border_info,
                                         uint32_t count[], uint32_t* task_id, int32_t milli_sec) {
  return CallVpcByEdition(
      OVRA_CALL_SITE,
      [&](IVpcWrapper& vpc) {
        return vpc.ko_mpi_vpc_batch_crop_resize_make_border(chn, source_pic, pic_num, crop_resize_make_border_info,
                                                            count, task_id, milli_sec);
      },
      [&](IVpcWrapper& vpc) {
        return vpc.KO_MPI_VPC_BatchCropResizeMakeBorder(
            chn, ToLegacy(source_pic), pic_num, ToLegacy(crop_resize_make_border_info), count, task_id, milli_sec);
      });
}

// ---------------------------------------------------------------------------
// The legacy operation on every chip type (missing interface: R).

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_calc_hist(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                ko_vpc_histogram_config* hist_config, uint32_t* task_id,
                                                int32_t milli_sec) {
  // This skips ByEdition, so chip types 5, 7 and 8 get the legacy operation too. Records are
  // therefore converted on each call, and the internal layout of the histogram record matters on
  // those chips as well.
  return CallVpc(kR, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.KO_MPI_VPC_CalcHist(chn, ToLegacy(source_pic), ToLegacy(hist_config), task_id, milli_sec);
  });
}

// gaussian_filter is a pointer to rows of five signed bytes, so row 1 begins five bytes after row
// 0. The fixed row length is part of the type, and callers have to lay out their filter
// accordingly. The pointer is passed on without a copy.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_pyrdown(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                              uint32_t filter_level, const int8_t gaussian_filter[][5],
                                              uint16_t divisor, ko_vpc_make_border_info make_border_info,
                                              uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kR, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    // The border settings are copied into an internal record for this call, as the legacy
    // operation takes them by value. The divisor is not tested before the call, zero included.
    return vpc.KO_MPI_VPC_PyrDown(chn, ToLegacy(source_pic), ToLegacy(dest_pic), filter_level, gaussian_filter, divisor,
                                  ToLegacy(make_border_info), task_id, milli_sec);
  });
}

// ---------------------------------------------------------------------------
// The lower-case operation on every chip type (missing interface: P).

KO_API int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** stream) {
  // Unlike the two other creation exports, this one neither chooses by edition nor runs
  // FollowUpCreation, so no driver query takes place on chip type 4.
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_sys_create_stream_chn(chn, attr, stream); });
}

// The interval is forwarded without a range check, so zero reaches the operation like any other
// value.
KO_API int32_t ko_mpi_vpc_set_perf_interval(int32_t chn, uint32_t interval) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_set_perf_interval(chn, interval); });
}

// From here through the orientation export the 3D operations share one pattern: one parameter
// record by non-const pointer, an output pointer for the task id and a timeout. The record keeps
// its public type, so no layout pair is needed when it changes.
KO_API int32_t ko_mpi_vpc_threshold_intensity_3d(int32_t chn,
                                                 ko_threshold_intensity_3d_param* threshold_intensity_3d_param,
                                                 uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_threshold_intensity_3d(chn, threshold_intensity_3d_param, task_id, milli_sec);
  });
}

KO_API int32_t ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* mask_intensity_3d_param,
                                            uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_mask_intensity_3d(chn, mask_intensity_3d_param, task_id, milli_sec);
  });
}

KO_API int32_t ko_mpi_vpc_scale_intensity_range_3d(int32_t chn,
                                                   ko_scale_intensity_range_3d_param* scale_intensity_range_3d_param,
                                                   uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_scale_intensity_range_3d(chn, scale_intensity_range_3d_param, task_id, milli_sec);
  });
}

// A null spacing_3d_param or task_id is not caught here and arrives at the operation as null. The
// same holds for the other 3D exports.
KO_API int32_t ko_mpi_vpc_spacing_3d(int32_t chn, ko_spacing_3d_param* spacing_3d_param, uint32_t* task_id,
                                     int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_spacing_3d(chn, spacing_3d_param, task_id, milli_sec);
  });
}

KO_API int32_t ko_mpi_vpc_warp_affine_3d(int32_t chn, ko_warp_affine_3d_param* warp_affine_3d_param, uint32_t* task_id,
                                         int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_warp_affine_3d(chn, warp_affine_3d_param, task_id, milli_sec);
  });
}

KO_API int32_t ko_mpi_vpc_orientation_3d(int32_t chn, ko_orientation_3d_param* orientation_3d_param, uint32_t* task_id,
                                         int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_orientation_3d(chn, orientation_3d_param, task_id, milli_sec);
  });
}

// No channel and no task id are involved, so there is nothing to fetch with
// ko_mpi_vpc_get_process_result; the outcome is the return code and the matrix. The interface is
// still required, and without it the matrix is left untouched.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_rotation_matrix(ko_float_point center, double angle, double scale,
                                                          ko_transform_matrix* matrix) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_get_rotation_matrix(center, angle, scale, matrix); });
}

// This fills the same matrix type as ko_mpi_vpc_get_rotation_matrix, starting from point pairs, so
// either result has the type that ko_mpi_vpc_warp_affine takes.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_affine_transform(ko_point_pair_info* point_pair_info,
                                                           ko_transform_matrix* matrix) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_get_affine_transform(point_pair_info, matrix); });
}

// The matrix is passed separately from the warp parameters, and by pointer. It must stay valid
// during the call, as no copy is made here.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_warp_affine(int32_t chn, ko_transform_matrix* matrix,
                                                  ko_warp_transform_param* warp_affine_param, uint32_t* task_id,
                                                  int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_warp_affine(chn, matrix, warp_affine_param, task_id, milli_sec);
  });
}

// The size is returned through lut_size and the function result is only a status, so read lut_size
// after a return of 0 only.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lut_size) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_get_lut_mem_size(width, height, lut_size); });
}

// The table goes into a record of the caller, the same type that ko_mpi_vpc_lut_remap takes. This
// export has no chip gate, in contrast to ko_mpi_vpc_get_remap_lut, which writes to that type too.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_affine_lut(ko_point_pair_info* point_pair_info, uint32_t interpolation,
                                                     ko_remap_lut* remap_lut) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_get_affine_lut(point_pair_info, interpolation, remap_lut);
  });
}

// Takes the same argument types as the affine variant, so the compiler cannot notice if the two
// operations are swapped; the name in the lambda is what tells them apart.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* point_pair_info, uint32_t interpolation,
                                                          ko_remap_lut* remap_lut) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_get_perspective_lut(point_pair_info, interpolation, remap_lut);
  });
}

// The public table is forwarded unconverted. The LegacyOf row for ko_remap_lut serves
// ko_mpi_vpc_get_remap_lut, not this call.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transform_param,
                                                ko_remap_lut* remap_lut, uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_lut_remap(chn, transform_param, remap_lut, task_id, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_flip(int32_t chn, ko_flip_param* flip_param, uint32_t* task_id,
                                           int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_flip(chn, flip_param, task_id, milli_sec); });
}

// The pictures form an array of pointers as in the batch exports, but they go to a lower-case
// operation and so need no conversion.
KO_API int32_t ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
                                   ko_vpc_blending_config blending_config, ko_vpc_pic_info* dest_pic, uint32_t* task_id,
                                   int32_t milli_sec) {
  // The operation works on this call's own copy of the configuration.
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    // The address is that of the export's by-value parameter, which ends with this call. The
    // operation may change the record without the caller seeing it, but the pointer is not valid
    // after the return.
    return vpc.ko_mpi_vpc_blending(chn, source_pic, pic_num, &blending_config, dest_pic, task_id, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_rotate(int32_t chn, const ko_rotate_param* rotate_param, uint32_t* task_id,
                                             int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_rotate(chn, rotate_param, task_id, milli_sec); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_median_blur(int32_t chn, const ko_median_blur_param* median_blur_param,
                                                  uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_median_blur(chn, median_blur_param, task_id, milli_sec);
  });
}

// Erode, dilate and blur all take a ko_blur_param. A mixed-up operation would compile without
// complaint, so check the name in the lambda when copying one of them.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_erode(int32_t chn, const ko_blur_param* erode_param, uint32_t* task_id,
                                            int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_erode(chn, erode_param, task_id, milli_sec); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_dilate(int32_t chn, const ko_blur_param* dilate_param, uint32_t* task_id,
                                             int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_dilate(chn, dilate_param, task_id, milli_sec); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_blur(int32_t chn, const ko_blur_param* blur_param, uint32_t* task_id,
                                           int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_blur(chn, blur_param, task_id, milli_sec); });
}

// This has a record type of its own, so unlike the three exports before it, it cannot be confused
// with them without a compile error.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_gaussian_blur(int32_t chn, const ko_gaussian_blur_param* gaussian_blur_param,
                                                    uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_gaussian_blur(chn, gaussian_blur_param, task_id, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_filter2d(int32_t chn, const ko_filter_2d_param* filter_2d_param,
                                               uint32_t* task_id, int32_t milli_sec) {
  return CallVpc(kP, OVRA_CALL_SITE,
                 [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_filter2d(chn, filter_2d_param, task_id, milli_sec); });
}

// ---------------------------------------------------------------------------
// Gated by chip type.

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_set_roundview_stitching_param(int32_t chn,
                                                                    const ko_roundview_stitching_param* stitch_param) {
  // Two choices are made in turn: the gate admits the chip, then ByEdition picks the operation. A
  // chip outside the list is refused before the edition is looked at. ByEdition is called directly
  // because CallVpcByEdition would answer a missing interface as family R instead of L.
  return CallVpcGated(kL, kStitchingChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return ByEdition(
        vpc, [&](IVpcWrapper& v) { return v.ko_mpi_vpc_set_roundview_stitching_param(chn, stitch_param); },
        [&](IVpcWrapper& v) { return v.KO_MPI_VPC_Set_Roundview_Stitch_Param(chn, ToLegacy(stitch_param)); });
  });
}

// This has a narrower gate than the setter: on kChipPellV2B the parameters can be set, but reading
// them back is refused with 0xA0078008. The legacy operation gets the caller's record itself, so
// the values it writes need no copying back.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_roundview_stitching_param(int32_t chn,
                                                                    ko_roundview_stitching_param* stitch_param) {
  return CallVpcGated(kL, kPellV1AChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.KO_MPI_VPC_Get_Roundview_Stitch_Param(chn, ToLegacy(stitch_param));
  });
}

// The gate and the choice by edition are the same as for setting the parameters, so a chip that
// accepts one accepts the other. Keep both on the same list.
KO_EXTERN_C KO_API int32_t
ko_mpi_vpc_roundview_stitching(int32_t chn, ko_roundview_stitching_pic_param* roundview_stitching_pic_param,
                               uint32_t* task_id, int32_t milli_sec) {
  return CallVpcGated(kL, kStitchingChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return ByEdition(
        vpc,
        [&](IVpcWrapper& v) {
          return v.ko_mpi_vpc_roundview_stitching(chn, roundview_stitching_pic_param, task_id, milli_sec);
        },
        [&](IVpcWrapper& v) {
          return v.KO_MPI_VPC_Roundview_Stitching(chn, ToLegacy(roundview_stitching_pic_param), task_id, milli_sec);
        });
  });
}

// workspace_param is the start of an array with count records. The legacy branch casts only the
// first address, so the sizes of the paired records must agree for each count above 1.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_set_chn_workspace(int32_t chn, ko_vpc_workspace_param* workspace_param,
                                                        uint32_t count) {
  return CallVpcGated(kL, kWorkspaceChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return ByEdition(
        vpc, [&](IVpcWrapper& v) { return v.ko_mpi_vpc_set_chn_workspace(chn, workspace_param, count); },
        [&](IVpcWrapper& v) { return v.KO_MPI_VPC_Set_Chn_Workspace(chn, ToLegacy(workspace_param), count); });
  });
}

// No channel is involved. Both records are converted in the legacy branch, and remap_lut is
// non-const so that the result can be written into the caller's record.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_get_remap_lut(ko_map_param* warp_map_para, ko_remap_lut* remap_lut) {
  return CallVpcGated(kL, kWorkspaceChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return ByEdition(
        vpc, [&](IVpcWrapper& v) { return v.ko_mpi_vpc_get_remap_lut(warp_map_para, remap_lut); },
        [&](IVpcWrapper& v) { return v.KO_MPI_VPC_Get_Remap_Lut(ToLegacy(warp_map_para), ToLegacy(remap_lut)); });
  });
}

// This is the one gated export of family R, so a missing interface is also reported as "EN9999",
// and the one that uses the kNamed wording. It calls the legacy operation directly, without a
// choice by edition.
KO_EXTERN_C KO_API int32_t
ko_mpi_vpc_crop_resize_resize_paste(int32_t chn, const ko_vpc_pic_info* source_pic,
                                    ko_vpc_crop_resize_resize_paste_region* crop_resize_resize_paste_info,
                                    uint32_t count, uint32_t* task_id, int32_t milli_sec) {
  return CallVpcGated(kR, kPellV1AChips, Reason::kNamed, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.KO_MPI_VPC_CropResizeResizePaste(chn, ToLegacy(source_pic), ToLegacy(crop_resize_resize_paste_info),
                                                count, task_id, milli_sec);
  });
}

// Two refusals are possible and their codes tell them apart: 0xA0078006 when there is no
// interface, 0xA0078008 when the chip is not in kDrawingChips.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_draw_mosaic(int32_t chn, const ko_mosaic_param* mosaic_param, uint32_t* task_id,
                                                  int32_t milli_sec) {
  return CallVpcGated(kP, kDrawingChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_draw_mosaic(chn, mosaic_param, task_id, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_draw_cover(int32_t chn, const ko_cover_param* cover_param, uint32_t* task_id,
                                                 int32_t milli_sec) {
  return CallVpcGated(kP, kDrawingChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_draw_cover(chn, cover_param, task_id, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vpc_draw_line(int32_t chn, const ko_line_param* line_param, uint32_t* task_id,
                                                int32_t milli_sec) {
  return CallVpcGated(kP, kDrawingChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE,
                      [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_draw_line(chn, line_param, task_id, milli_sec); });
}

// osd_param is non-const, unlike the records of the three other drawing exports, so the operation
// is allowed to write into the caller's record.
KO_EXTERN_C KO_API int32_t ko_mpi_vpc_draw_osd(int32_t chn, ko_osd_param* osd_param, uint32_t* task_id,
                                               int32_t milli_sec) {
  return CallVpcGated(kP, kDrawingChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE,
                      [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_draw_osd(chn, osd_param, task_id, milli_sec); });
}

// The refusal text for hue and saturation has no final full stop, while brightness, contrast and
// normalize have one. Making them uniform would change the message that callers get.
KO_API int32_t ko_mpi_vpc_adjust_hue(int32_t chn, const ko_hue_param* hue_param, uint32_t* task_id, int32_t milli_sec) {
  return CallVpcGated(kP, kColourChips, Reason::kInterface, OVRA_CALL_SITE,
                      [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_adjust_hue(chn, hue_param, task_id, milli_sec); });
}

KO_API int32_t ko_mpi_vpc_adjust_saturation(int32_t chn, const ko_saturation_param* saturation_param, uint32_t* task_id,
                                            int32_t milli_sec) {
  return CallVpcGated(kP, kColourChips, Reason::kInterface, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_adjust_saturation(chn, saturation_param, task_id, milli_sec);
  });
}

// This shares the gate of the hue export but uses kInterfaceFullStop, so only the text of the
// refusal differs, not its code.
KO_API int32_t ko_mpi_vpc_adjust_brightness(int32_t chn, const ko_brightness_param* brightness_param, uint32_t* task_id,
                                            int32_t milli_sec) {
  return CallVpcGated(kP, kColourChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_adjust_brightness(chn, brightness_param, task_id, milli_sec);
  });
}

KO_API int32_t ko_mpi_vpc_adjust_contrast(int32_t chn, const ko_contrast_param* contrast_param, uint32_t* task_id,
                                          int32_t milli_sec) {
  return CallVpcGated(kP, kColourChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_adjust_contrast(chn, contrast_param, task_id, milli_sec);
  });
}

// Normalizing is tied to the colour chips: on any other chip normalize_param is not looked at and
// no task is started.
KO_API int32_t ko_mpi_vpc_normalize(int32_t chn, const ko_normalize_param* normalize_param, uint32_t* task_id,
                                    int32_t milli_sec) {
  return CallVpcGated(kP, kColourChips, Reason::kInterfaceFullStop, OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_normalize(chn, normalize_param, task_id, milli_sec);
  });
}
