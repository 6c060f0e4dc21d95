// The image-alignment query of the system C API: checks the request, asks the
// layout rule of every listed module type and answers the layout of the module
// that needs the largest buffer (the first listed among equal sizes).
#include <cstddef>
#include <cstdio>

#include "api/ovra_export_frame.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "ko_mpi_sys.h"
#include "layout/layout_refusal.h"
#include "layout/mpi_sys_get_stride.h"

namespace {

using LayoutRuleFn = int32_t (*)(const ko_img_base_info*, ko_img_align_info*);

struct ModuleLayoutRule {
  uint32_t modType;
  LayoutRuleFn rule;
  bool checksEvenness;  // JPEG decode takes odd sizes of every family
};

constexpr ModuleLayoutRule kModuleLayoutRules[] = {
    {KO_ALIGN_MOD_VPC, ovra::check_and_calculate_vpc_buffer_size, true},
    {KO_ALIGN_MOD_VENC, ovra::check_and_calculate_venc_buffer_size, true},
    {KO_ALIGN_MOD_VDEC, ovra::check_and_calculate_vdec_buffer_size, true},
    {KO_ALIGN_MOD_JPEGE, ovra::check_and_calculate_jpege_buffer_size, true},
    {KO_ALIGN_MOD_JPEGD, ovra::check_and_calculate_jpegd_buffer_size, false},
    {KO_ALIGN_MOD_PNGD, ovra::check_and_calculate_pngd_buffer_size, true},
    {KO_ALIGN_MOD_OVRA, ovra::check_and_calculate_ovra_buffer_size, true},
};

const ModuleLayoutRule* FindModuleRule(uint32_t modType) {
  for (const ModuleLayoutRule& entry : kModuleLayoutRules) {
    if (entry.modType == modType) return &entry;
  }
  return nullptr;
}

// "value [t] for [mode_type] is invalid. number i mod type is incorrect" and
// "EN0001", on the export's behalf.
void RefuseModType(uint32_t modType, uint32_t index, const ovra::log::CallSite& site) noexcept {
  char value[16] = {};
  (void)std::snprintf(value, sizeof(value), "%d", static_cast<int32_t>(modType));
  ovra::RefuseInvalidValueAt(site, "WRAP", value, "mode_type", "number %u mod type is incorrect", index);
}

int32_t GetImageAlignInfo(const uint32_t* modType, uint32_t modNum, const ko_img_base_info* base,
                          ko_img_align_info* align, const ovra::log::CallSite& site) {
  if (ovra::RefuseNullArgument({{modType, "mod_type"}, {base, "img_base_info"}, {align, "img_align_info"}}, site)) {
    return static_cast<int32_t>(ovra::ERR_SYS_NULL_PTR);
  }

  int32_t ret = ovra::image_info_para_check(modNum, base, align);
  if (ret != 0) return ret;

  ko_img_align_info best{};
  for (uint32_t i = 0; i < modNum; ++i) {
    const ModuleLayoutRule* entry = FindModuleRule(modType[i]);
    if (entry == nullptr) {
      RefuseModType(modType[i], i, site);
      return static_cast<int32_t>(ovra::ERR_SYS_ILLEGAL_PARAM);
    }
    if (entry->checksEvenness) {
      ret = ovra::check_yuv_format_width(base);
      if (ret != 0) return ret;
    }
    ret = entry->rule(base, align);
    if (ret != 0) return ret;
    ovra::KeepLargestLayout(*align, best);
  }
  align->width_stride = best.width_stride;
  align->height_stride = best.height_stride;
  align->img_buf_size = best.img_buf_size;
  return 0;
}

}  // namespace

KO_EXTERN_C KO_API int32_t ko_mpi_sys_get_image_align_info(const uint32_t* mod_type, uint32_t mod_num,
                                                           const ko_img_base_info* img_base_info,
                                                           ko_img_align_info* img_align_info) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ovra::GuardExport(ovra::kSysFrame, site, [&] {
    return GetImageAlignInfo(mod_type, mod_num, img_base_info, img_align_info, site);
  });
}
