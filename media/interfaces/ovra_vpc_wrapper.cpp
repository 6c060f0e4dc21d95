// Defaults of the vision interfaces.
#include "ovra_vpc_wrapper.h"

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "ovra_not_supported.h"

namespace ovra {
// The not-supported default: error line, "EN0004" with the reason, 0xA0078008.
#define OVRA_VPC_DEFAULT() return RaiseInterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT)
// The drawing and rotation defaults end their reason with a full stop.
#define OVRA_VPC_DEFAULT_FULL_STOP() return RaiseInterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT, true)

// Leaves the channel number behind the pointer unwritten, so it must not be used after a non-zero
// result. The answer 0xA0078008 is negative as an int32_t (-1610121208).
int32_t ITvlVpcWrapper::ko_mpi_vpc_create_chn_for_tvl(int32_t*, const ko_vpc_chn_attr*) { OVRA_VPC_DEFAULT(); }

// The operations of this class that work on a channel end in a void*, where those of IVpcWrapper
// that process pictures end in a uint32_t* and an int32_t. The two forms are not interchangeable,
// even where the names differ just by the suffix.
int32_t ITvlVpcWrapper::ko_mpi_vpc_resize_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double,
                                                  uint32_t, void*) {
  OVRA_VPC_DEFAULT();
}

int32_t ITvlVpcWrapper::ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t, const ko_vpc_pic_info*,
                                                             ko_vpc_crop_resize_paste_region*, uint32_t, void*) {
  OVRA_VPC_DEFAULT();
}

int32_t ITvlVpcWrapper::ko_mpi_vpc_convert_color_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                         ko_csc_conf*, void*) {
  OVRA_VPC_DEFAULT();
}

// The border description is passed by value, so there is no pointer to check for null, and the
// caller's copy cannot be changed by the call.
int32_t ITvlVpcWrapper::ko_mpi_vpc_copy_make_border_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                            ko_vpc_make_border_info, void*) {
  OVRA_VPC_DEFAULT();
}

// Two of the arguments are untyped pointers, so the compiler will not notice if a caller exchanges
// them.
int32_t ITvlVpcWrapper::ko_mpi_vpc_calc_hist_for_tvl(int32_t, const ko_vpc_pic_info*, void*, uint32_t, void*) {
  OVRA_VPC_DEFAULT();
}

// int8_t (*)[5] points to rows of five values: adding 1 to it moves five bytes. A flat int8_t*
// does not convert to it, so the caller needs an array whose inner dimension is 5.
int32_t ITvlVpcWrapper::ko_mpi_vpc_pyrdown_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t,
                                                   int8_t (*)[5], uint16_t, ko_vpc_make_border_info, void*) {
  OVRA_VPC_DEFAULT();
}

// Pictures come as an array of pointers to const records. A ko_vpc_pic_info** does not convert to
// that implicitly, so callers must declare their array with const elements.
int32_t ITvlVpcWrapper::ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t, const ko_vpc_pic_info**, uint32_t,
                                                                   ko_vpc_crop_resize_paste_region*, uint32_t*, void*) {
  OVRA_VPC_DEFAULT();
}

int32_t ITvlVpcWrapper::ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(int32_t, const ko_vpc_pic_info**, uint32_t,
                                                                         ko_vpc_crop_resize_border_region*, uint32_t*,
                                                                         void*) {
  OVRA_VPC_DEFAULT();
}

int32_t ITvlVpcWrapper::ko_mpi_vpc_equalize_hist_for_tvl(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                         const ko_vpc_lut_remap*, void*) {
  OVRA_VPC_DEFAULT();
}

// Differs from ko_mpi_vpc_create_chn_for_tvl in name alone; the parameter types are the same, so
// the compiler cannot tell a mixed-up call.
int32_t IVpcWrapper::ko_mpi_vpc_sys_create_chn(int32_t*, const ko_vpc_chn_attr*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_set_perf_interval(int32_t, uint32_t) { OVRA_VPC_DEFAULT(); }

// Answers 0 although nothing is set up, so the result says nothing about support:
// ko_mpi_vpc_sys_create_chn still answers 0xA0078008 by default.
int32_t IVpcWrapper::InitVpc(int32_t) {
  OVRA_LOGD("InitVpc success.\n");
  return 0;
}

// The getter below does raise the report, so after a failed pair of calls the report stems from
// the getter.
int32_t IVpcWrapper::vpc_set_chn_csc_matrix(int32_t, ko_csc_matrix, ko_csc_coefficient*) {
  // Logs only; no report.
  return InterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT);
}

// Takes references, so the caller must have both objects in place. Neither is written here, and
// their old content must not be read as the channel's settings.
int32_t IVpcWrapper::vpc_get_chn_csc_matrix(int32_t, ko_csc_matrix&, ko_csc_coefficient&) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_crop_resize_resize_paste(int32_t, const ko_vpc_pic_info*,
                                                         ko_vpc_crop_resize_resize_paste_region*, uint32_t, uint32_t*,
                                                         int32_t) {
  OVRA_VPC_DEFAULT();
}

// Compared with the _for_tvl variant, the trailing void* is replaced by a second uint32_t* and an
// int32_t. The two uint32_t* arguments have the same type, so their order is not checked by the
// compiler.
int32_t IVpcWrapper::ko_mpi_vpc_batch_crop_resize_paste(int32_t, const ko_vpc_pic_info**, uint32_t,
                                                        ko_vpc_crop_resize_paste_region*, uint32_t*, uint32_t*,
                                                        int32_t) {
  OVRA_VPC_DEFAULT();
}

// The six 3D operations from here to ko_mpi_vpc_orientation_3d share one shape: a channel, one
// parameter record, a uint32_t* and an int32_t. The record type is what keeps them apart at
// compile time.
int32_t IVpcWrapper::ko_mpi_vpc_threshold_intensity_3d(int32_t, ko_threshold_intensity_3d_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_mask_intensity_3d(int32_t, ko_mask_intensity_3d_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_scale_intensity_range_3d(int32_t, ko_scale_intensity_range_3d_param*, uint32_t*,
                                                         int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_spacing_3d(int32_t, ko_spacing_3d_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_warp_affine_3d(int32_t, ko_warp_affine_3d_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_orientation_3d(int32_t, ko_orientation_3d_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

// Takes no channel number, like the other matrix and table helpers below. The matrix is left
// unwritten, so it must not go on to ko_mpi_vpc_warp_affine unless this call answered 0.
int32_t IVpcWrapper::ko_mpi_vpc_get_rotation_matrix(ko_float_point, double, double, ko_transform_matrix*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_get_affine_transform(ko_point_pair_info*, ko_transform_matrix*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_warp_affine(int32_t, ko_transform_matrix*, ko_warp_transform_param*, uint32_t*,
                                            int32_t) {
  OVRA_VPC_DEFAULT();
}

// The output is not written. A caller that allocates by it must check the result first, or it
// would allocate by whatever the variable held.
int32_t IVpcWrapper::ko_mpi_vpc_get_lut_mem_size(uint32_t, uint32_t, uint32_t*) { OVRA_VPC_DEFAULT(); }

// The ko_remap_lut record is the type ko_mpi_vpc_lut_remap takes. It stays unfilled here, so a
// failure has to stop the sequence before the remap.
int32_t IVpcWrapper::ko_mpi_vpc_get_affine_lut(ko_point_pair_info*, uint32_t, ko_remap_lut*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_get_perspective_lut(ko_point_pair_info*, uint32_t, ko_remap_lut*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_lut_remap(int32_t, ko_warp_transform_param*, ko_remap_lut*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_flip(int32_t, ko_flip_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_blending(int32_t, const ko_vpc_pic_info**, uint32_t, ko_vpc_blending_config*,
                                         ko_vpc_pic_info*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_convert_color_v2(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, ko_csc_conf*,
                                                 uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_batch_crop_resize_make_border(int32_t, const ko_vpc_pic_info**, uint32_t,
                                                              ko_vpc_crop_resize_border_region*, uint32_t*, uint32_t*,
                                                              int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_adjust_hue(int32_t, const ko_hue_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_adjust_saturation(int32_t, const ko_saturation_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

// The setter takes a const record and the getter a writable one. With the default getter the
// record is unchanged, so a read, change and write sequence must stop on its error.
int32_t IVpcWrapper::ko_mpi_vpc_set_roundview_stitching_param(int32_t, const ko_roundview_stitching_param*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_get_roundview_stitching_param(int32_t, ko_roundview_stitching_param*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_roundview_stitching(int32_t, ko_roundview_stitching_pic_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

// Answers the same code as the plain default; just the reason text differs. Anything that compares
// the whole text must expect both endings, and an implementation of one of these five operations
// that falls back on the default keeps the full stop.
int32_t IVpcWrapper::ko_mpi_vpc_draw_mosaic(int32_t, const ko_mosaic_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT_FULL_STOP();
}

int32_t IVpcWrapper::ko_mpi_vpc_rotate(int32_t, const ko_rotate_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT_FULL_STOP();
}

int32_t IVpcWrapper::ko_mpi_vpc_draw_cover(int32_t, const ko_cover_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT_FULL_STOP();
}

int32_t IVpcWrapper::ko_mpi_vpc_draw_line(int32_t, const ko_line_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT_FULL_STOP();
}

// The parameter record is writable here, unlike in the other four full-stop operations, so a
// caller cannot pass a const one.
int32_t IVpcWrapper::ko_mpi_vpc_draw_osd(int32_t, ko_osd_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT_FULL_STOP(); }

// From here on the reason has no full stop again, although these operations sit next to the
// drawing ones.
int32_t IVpcWrapper::ko_mpi_vpc_median_blur(int32_t, const ko_median_blur_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

// Erode, dilate and blur take the same ko_blur_param and have identical signatures, so calling the
// wrong one compiles. Median and Gaussian blur have record types of their own.
int32_t IVpcWrapper::ko_mpi_vpc_erode(int32_t, const ko_blur_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_dilate(int32_t, const ko_blur_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_blur(int32_t, const ko_blur_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_gaussian_blur(int32_t, const ko_gaussian_blur_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_filter2d(int32_t, const ko_filter_2d_param*, uint32_t*, int32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_adjust_brightness(int32_t, const ko_brightness_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_adjust_contrast(int32_t, const ko_contrast_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_normalize(int32_t, const ko_normalize_param*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::ko_mpi_vpc_set_chn_workspace(int32_t, ko_vpc_workspace_param*, uint32_t) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::ko_mpi_vpc_get_remap_lut(ko_map_param*, ko_remap_lut*) { OVRA_VPC_DEFAULT(); }

// The upper-case operations take record types of their own. Each answers by itself and none
// forwards to its lower-case counterpart, so a subsystem that serves both has to implement both.
int32_t IVpcWrapper::KO_MPI_VPC_ConvertColorV2(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, VPC_CSC_CONF*,
                                               uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

// The region is const here but writable in ko_mpi_vpc_crop_resize_resize_paste, so code that moves
// between the two forms cannot pass the same pointer type.
int32_t IVpcWrapper::KO_MPI_VPC_CropResizeResizePaste(int32_t, const koVPC_PIC_INFO*,
                                                      const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION*, uint32_t, uint32_t*,
                                                      int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::KO_MPI_VPC_Set_Roundview_Stitch_Param(int32_t, const KO_ROUNDVIEW_STITCH_PARA*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::KO_MPI_VPC_Get_Roundview_Stitch_Param(int32_t, KO_ROUNDVIEW_STITCH_PARA*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::KO_MPI_VPC_Roundview_Stitching(int32_t, KO_ROUNDVIEW_STITCH_PIC_PARA*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::KO_MPI_VPC_Set_Chn_Workspace(int32_t, KO_VPC_WORKSPACE_PARAM*, uint32_t) { OVRA_VPC_DEFAULT(); }

// Has exactly the parameter types of ko_mpi_vpc_get_lut_mem_size, so just the name tells the two
// apart. The output is left unwritten here as well.
int32_t IVpcWrapper::KO_MPI_VPC_Get_Lut_Mem_Size(uint32_t, uint32_t, uint32_t*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::KO_MPI_VPC_Get_Affine_Lut(KO_POINT_PAIR_INFO*, uint32_t, KO_REMAP_LUT*) { OVRA_VPC_DEFAULT(); }

int32_t IVpcWrapper::KO_MPI_VPC_Get_Perspective_Lut(KO_POINT_PAIR_INFO*, uint32_t, KO_REMAP_LUT*) {
  OVRA_VPC_DEFAULT();
}

int32_t IVpcWrapper::KO_MPI_VPC_Get_Remap_Lut(KO_MAP_PARAM*, KO_REMAP_LUT*) { OVRA_VPC_DEFAULT(); }

// Takes the KO_REMAP_LUT type that the three upper-case table getters above take, not the
// ko_remap_lut of the lower-case ones.
int32_t IVpcWrapper::KO_MPI_VPC_Lut_Remap(int32_t, KO_WARP_TRANSFORM_PARAM*, KO_REMAP_LUT*, uint32_t*, int32_t) {
  OVRA_VPC_DEFAULT();
}

#undef OVRA_VPC_DEFAULT_FULL_STOP
#undef OVRA_VPC_DEFAULT

}  // namespace ovra
