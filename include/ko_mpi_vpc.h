/*
 * Vision (VPC) C API of the media library: vision channels and the picture
 * operations on them (crop, resize, paste, borders, colour conversion,
 * warping, remapping, round-view stitching, drawing, histograms and lookup
 * tables, filters, 3-D operations).
 *
 * The parameter records of the individual operations are declared here by
 * name and completed with the vision implementation; the records below are
 * complete because operations take them by value or every module shares them.
 */
#ifndef KO_MPI_VPC_H
#define KO_MPI_VPC_H

#include <stddef.h>
#include <stdint.h>

#include "ko_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The two-dimensional picture of a vision operation. */
typedef struct ko_vpc_pic_info {
  uint64_t picture_address; /* device address; 0 means missing */
  uint32_t picture_buffer_size;
  uint32_t picture_width;
  uint32_t picture_height;
  uint32_t picture_width_stride;  /* bytes */
  uint32_t picture_height_stride; /* rows */
  ko_pixel_format picture_format;
} ko_vpc_pic_info;

/* Border fill mode; 0 constant colour, 1 replicate the edge, further values
 * by edition. */
typedef enum ko_vpc_bord_type {
  KO_VPC_BORD_CONSTANT = 0,
  KO_VPC_BORD_REPLICATE = 1,
  KO_VPC_BORD_TYPE_2 = 2,
  KO_VPC_BORD_TYPE_3 = 3,
  KO_VPC_BORD_TYPE_4 = 4,
  KO_VPC_BORD_BUTT = 0x7FFFFFFF
} ko_vpc_bord_type;

/* A fill value, one double per channel. */
typedef struct ko_vpc_scalar {
  double val[4];
} ko_vpc_scalar;

/* Border widths, border type and fill value of a copy with border (passed by
 * value). */
typedef struct ko_vpc_make_border_info {
  uint32_t top;
  uint32_t bottom;
  uint32_t left;
  uint32_t right;
  ko_vpc_bord_type border_type;
  ko_vpc_scalar scalar_value;
} ko_vpc_make_border_info;

/* A point of a warp or rotation (passed by value). */
typedef struct ko_float_point {
  float x;
  float y;
} ko_float_point;

/* Records read by the vision configuration builders. */

/* A crop window of a source picture. */
typedef struct ko_vpc_crop_region {
  uint32_t top_offset;
  uint32_t left_offset;
  uint32_t crop_width;
  uint32_t crop_height;
} ko_vpc_crop_region;

/* Target size and interpolation of a resize (0 bilinear, 1 nearest
 * neighbour, 2 bicubic, 3 area, 5 YUV scaler). */
typedef struct ko_vpc_resize_info {
  uint32_t resize_width;
  uint32_t resize_height;
  uint32_t interpolation;
} ko_vpc_resize_info;

/* Blend kind; 0 takes the alpha from a separate picture, any other value
 * mixes with the three weights. */
typedef enum ko_vpc_blending_type {
  KO_VPC_BLENDING_ALPHA_LAYER = 0,
  KO_VPC_BLENDING_ADD_WEIGHT = 7,
  KO_VPC_BLENDING_BUTT = 0x7FFFFFFF
} ko_vpc_blending_type;

/* Weights of a weighted blend: alpha x source + beta x layer + gamma. */
typedef struct ko_vpc_blending_add_weight_config {
  float alpha;
  float beta;
  float gamma;
} ko_vpc_blending_add_weight_config;

/* Three 256-entry 8-bit tables, channel 0, 1, 2. */
struct ko_vpc_lut_remap {
  uint8_t lut_map[3][256];
};

/* A rectangle of a picture; x and y may lie left of or above it. */
typedef struct ko_rect {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
} ko_rect;

/* One mosaic region: block size in pixels and the rectangle. */
typedef struct ko_mosaic {
  uint32_t blk_size;
  ko_rect rect;
} ko_mosaic;

/* Records completed with the vision implementation. */
typedef struct ko_vpc_chn_attr ko_vpc_chn_attr;
typedef struct ko_vpc_crop_region_info ko_vpc_crop_region_info;
typedef struct ko_vpc_crop_resize_region ko_vpc_crop_resize_region;
typedef struct ko_vpc_crop_resize_paste_region ko_vpc_crop_resize_paste_region;
typedef struct ko_vpc_crop_resize_border_region ko_vpc_crop_resize_border_region;
typedef struct ko_vpc_crop_resize_resize_paste_region ko_vpc_crop_resize_resize_paste_region;
typedef struct ko_vpc_lut_remap ko_vpc_lut_remap;
typedef struct ko_vpc_histogram_config ko_vpc_histogram_config;
typedef struct ko_vpc_blending_config ko_vpc_blending_config;
typedef struct ko_vpc_workspace_param ko_vpc_workspace_param;
typedef struct ko_csc_conf ko_csc_conf;
typedef struct ko_point_pair_info ko_point_pair_info;
typedef struct ko_transform_matrix ko_transform_matrix;
typedef struct ko_warp_transform_param ko_warp_transform_param;
typedef struct ko_remap_lut ko_remap_lut;
typedef struct ko_map_param ko_map_param;
typedef struct ko_flip_param ko_flip_param;
typedef struct ko_rotate_param ko_rotate_param;
typedef struct ko_hue_param ko_hue_param;
typedef struct ko_saturation_param ko_saturation_param;
typedef struct ko_brightness_param ko_brightness_param;
typedef struct ko_contrast_param ko_contrast_param;
typedef struct ko_normalize_param ko_normalize_param;
typedef struct ko_blur_param ko_blur_param;
typedef struct ko_median_blur_param ko_median_blur_param;
typedef struct ko_gaussian_blur_param ko_gaussian_blur_param;
typedef struct ko_filter_2d_param ko_filter_2d_param;
typedef struct ko_mosaic_param ko_mosaic_param;
typedef struct ko_cover_param ko_cover_param;
typedef struct ko_line_param ko_line_param;
typedef struct ko_osd_param ko_osd_param;
typedef struct ko_roundview_stitching_param ko_roundview_stitching_param;
typedef struct ko_roundview_stitching_pic_param ko_roundview_stitching_pic_param;
typedef struct ko_threshold_intensity_3d_param ko_threshold_intensity_3d_param;
typedef struct ko_mask_intensity_3d_param ko_mask_intensity_3d_param;
typedef struct ko_scale_intensity_range_3d_param ko_scale_intensity_range_3d_param;
typedef struct ko_spacing_3d_param ko_spacing_3d_param;
typedef struct ko_warp_affine_3d_param ko_warp_affine_3d_param;
typedef struct ko_orientation_3d_param ko_orientation_3d_param;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_vpc_pic_info) == 32, "ko_vpc_pic_info layout");
static_assert(offsetof(ko_vpc_pic_info, picture_buffer_size) == 8, "ko_vpc_pic_info layout");
static_assert(offsetof(ko_vpc_pic_info, picture_format) == 28, "ko_vpc_pic_info layout");
static_assert(sizeof(ko_vpc_bord_type) == 4, "ko_vpc_bord_type is 32-bit");
static_assert(sizeof(ko_vpc_scalar) == 32, "ko_vpc_scalar layout");
static_assert(sizeof(ko_vpc_make_border_info) == 56, "ko_vpc_make_border_info layout");
static_assert(offsetof(ko_vpc_make_border_info, border_type) == 16, "ko_vpc_make_border_info layout");
static_assert(offsetof(ko_vpc_make_border_info, scalar_value) == 24, "ko_vpc_make_border_info layout");
static_assert(sizeof(ko_float_point) == 8, "ko_float_point layout");
static_assert(sizeof(ko_vpc_crop_region) == 16, "ko_vpc_crop_region layout");
static_assert(offsetof(ko_vpc_crop_region, crop_height) == 12, "ko_vpc_crop_region layout");
static_assert(sizeof(ko_vpc_resize_info) == 12, "ko_vpc_resize_info layout");
static_assert(offsetof(ko_vpc_resize_info, interpolation) == 8, "ko_vpc_resize_info layout");
static_assert(sizeof(ko_vpc_blending_type) == 4, "ko_vpc_blending_type is 32-bit");
static_assert(sizeof(ko_vpc_blending_add_weight_config) == 12, "ko_vpc_blending_add_weight_config layout");
static_assert(sizeof(ko_vpc_lut_remap) == 768, "ko_vpc_lut_remap layout");
static_assert(sizeof(ko_rect) == 16, "ko_rect layout");
static_assert(sizeof(ko_mosaic) == 20, "ko_mosaic layout");
static_assert(offsetof(ko_mosaic, rect) == 4, "ko_mosaic layout");
static_assert(offsetof(ko_mosaic, rect.width) == 12, "ko_mosaic layout");
#endif

#endif /* KO_MPI_VPC_H */
