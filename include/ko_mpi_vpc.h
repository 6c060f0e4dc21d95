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

/* A three-dimensional volume: pic_depth slices of pic_width x pic_height
 * samples, one after another in one buffer. */
typedef struct ko_vpc_3d_pic_info {
  uint64_t pic_address; /* device address; 0 means missing */
  uint32_t pic_buffer_size;
  uint32_t pic_width;
  uint32_t pic_height; /* rows of one slice */
  uint32_t pic_depth;  /* slices */
  ko_pixel_format pic_format;
  uint32_t reserved;
} ko_vpc_3d_pic_info;

/* Border fill mode; 0 constant colour, 1 replicate the edge, further values
 * by edition. Callers may store any 32-bit value (the checks refuse what the
 * edition does not know), so C++ gives the enumeration all 32 bits. */
typedef enum ko_vpc_bord_type
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_VPC_BORD_CONSTANT = 0,
  KO_VPC_BORD_REPLICATE = 1,
  KO_VPC_BORD_TYPE_2 = 2,
  KO_VPC_BORD_TYPE_3 = 3,
  KO_VPC_BORD_TYPE_4 = 4,
  KO_VPC_BORD_BUTT = 0x7FFFFFFF
} ko_vpc_bord_type;

/* Flip direction of ko_mpi_vpc_flip: 0 horizontal, 1 vertical, 2 both.
 * Any 32-bit value may be stored (the executor refuses the others). */
typedef enum ko_flip_mode
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_FLIP_HORIZONTAL = 0,
  KO_FLIP_VERTICAL = 1,
  KO_FLIP_BOTH = 2,
  KO_FLIP_BUTT = 0x7FFFFFFF
} ko_flip_mode;

/* Rotation angle of ko_mpi_vpc_rotate: 0 90 degrees, 1 180 degrees,
 * 2 270 degrees. Any 32-bit value may be stored. */
typedef enum ko_rotation
#ifdef __cplusplus
    : uint32_t
#endif
{
  KO_ROTATION_90 = 0,
  KO_ROTATION_180 = 1,
  KO_ROTATION_270 = 2,
  KO_ROTATION_BUTT = 0x7FFFFFFF
} ko_rotation;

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

/* One output of a crop: its destination picture and the window of the
 * source it takes. */
typedef struct ko_vpc_crop_region_info {
  ko_vpc_pic_info dest_pic_info;
  ko_vpc_crop_region crop_region;
} ko_vpc_crop_region_info;

/* One output of a crop-and-resize: the crop window is scaled to the resize
 * size and written at the destination's origin. */
typedef struct ko_vpc_crop_resize_region {
  ko_vpc_pic_info dest_pic_info;
  ko_vpc_crop_region crop_region;
  ko_vpc_resize_info resize_info;
} ko_vpc_crop_resize_region;

/* One output of a crop-resize-and-paste: as ko_vpc_crop_resize_region, the
 * scaled window written at (dest_left_offset, dest_top_offset). */
typedef struct ko_vpc_crop_resize_paste_region {
  ko_vpc_pic_info dest_pic_info;
  ko_vpc_crop_region crop_region;
  ko_vpc_resize_info resize_info;
  uint32_t dest_top_offset;
  uint32_t dest_left_offset;
} ko_vpc_crop_resize_paste_region;

/* One output of a crop-resize-and-make-border: the leading fields of a
 * paste region, then the fill of the destination around the pasted window. */
typedef struct ko_vpc_crop_resize_border_region {
  ko_vpc_pic_info dest_pic_info;
  ko_vpc_crop_region crop_region;
  ko_vpc_resize_info resize_info;
  uint32_t dest_top_offset;
  uint32_t dest_left_offset;
  ko_vpc_bord_type border_type;
  ko_vpc_scalar scalar_value;
} ko_vpc_crop_resize_border_region;

/* Blend kind; 0 takes the alpha from a separate picture, any other value
 * mixes with the three weights. Callers may store any 32-bit value, so C++
 * gives the enumeration all 32 bits. */
typedef enum ko_vpc_blending_type
#ifdef __cplusplus
    : uint32_t
#endif
{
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

/* How a blending lays the second picture over the first (passed by value). */
typedef struct ko_vpc_blending_config {
  uint32_t blending_type; /* 0: alpha from alpha_pic; any other value: weighted by add_weight */
  uint32_t left_offset;   /* where the second picture lies on the first */
  uint32_t top_offset;
  uint32_t reserved;
  union {
    ko_vpc_pic_info alpha_pic;
    ko_vpc_blending_add_weight_config add_weight;
  };
} ko_vpc_blending_config;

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

/* Mosaic block sizes: blocks of 8, 16 and 32 pixels. */
typedef enum ko_blk_size {
  KO_BLK_SIZE_8 = 1,
  KO_BLK_SIZE_16 = 2,
  KO_BLK_SIZE_32 = 3,
  KO_BLK_SIZE_BUTT = 0x7FFFFFFF
} ko_blk_size;

/* A point of a picture; it may lie outside it. */
typedef struct ko_point {
  int32_t x;
  int32_t y;
} ko_point;

/* A quadrilateral cover: two words not read, then the four corners. */
typedef struct ko_quad_cover {
  uint32_t reserved[2];
  ko_point point[4];
} ko_quad_cover;

/* One cover region: type 0 a rectangle, 1 a quadrilateral, filled with
 * color (0 to 0xFFFFFF). */
typedef struct ko_cover {
  uint32_t type;
  union {
    ko_rect rect;
    ko_quad_cover quad_cover;
  };
  uint32_t color;
} ko_cover;

/* A straight line of thick pixels (rows below it, or columns right of a
 * vertical one) in color. */
typedef struct ko_line {
  ko_point start_point;
  ko_point end_point;
  uint32_t thick;
  uint32_t color;
} ko_line;

/* One on-screen-display region: an overlay picture of width x height pixels
 * (stride bytes per row, in picture_format) drawn with its top-left corner at
 * (start_x, start_y). bg_alpha and fg_alpha are read for format 33 only;
 * osd_inverted_color 0 to 3 selects the inverted-colour switches. */
typedef struct ko_osd {
  uint32_t start_x;
  uint32_t start_y;
  uint32_t width;
  uint32_t height;
  ko_pixel_format picture_format;
  uint64_t picture_address; /* device address */
  uint32_t stride;
  uint32_t bg_alpha;
  uint32_t fg_alpha;
  uint32_t osd_inverted_color;
} ko_osd;

/* An on-screen-display request: osd_num regions drawn on src into dst, with
 * the sixteen words of the colour table. */
struct ko_osd_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t osd_num;
  ko_osd* osd;
  uint32_t color_table[16];
};

/* Box blur, erosion and dilation. Kernels 1, 3 or 5 wide and high, anchor
 * (-1, -1), morph_shapes 0 (rectangle); iterations 1 for a box blur, 1 to
 * 100 for erosion and dilation; border type 0 fills with scalar_value. */
struct ko_blur_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t kernel_width;
  uint32_t kernel_height;
  uint32_t morph_shapes;
  int32_t anchor_x;
  int32_t anchor_y;
  uint32_t iterations;
  ko_vpc_bord_type border_type;
  ko_vpc_scalar scalar_value;
};

/* Median blur of a kernel_size x kernel_size kernel (1, 3 or 5). */
struct ko_median_blur_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t kernel_size;
};

/* Gaussian blur; a sigma of 0 or below takes the fixed binomial kernel (a
 * sigma_y of 0 or below that of sigma_x first). */
struct ko_gaussian_blur_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t kernel_width;
  uint32_t kernel_height;
  double sigma_x;
  double sigma_y;
  ko_vpc_bord_type border_type;
  ko_vpc_scalar scalar_value;
};

/* A 2-D filter: kernel is a 5 x 5 grid by rows of which the centred
 * kernel_width x kernel_height window applies; delta is added to every
 * output. */
struct ko_filter_2d_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  double kernel[25];
  uint32_t kernel_width;
  uint32_t kernel_height;
  int32_t anchor_x;
  int32_t anchor_y;
  double delta;
  ko_vpc_bord_type border_type;
  ko_vpc_scalar scalar_value;
};

/* One request of ko_mpi_vpc_set_chn_workspace: the largest pictures of one
 * use of the channel's workspace (func 0 the lookup-table remap, 1 the
 * affine warp). */
struct ko_vpc_workspace_param {
  uint32_t func;
  uint32_t max_source_pic_width;
  uint32_t max_source_pic_height;
  uint32_t max_dest_pic_width;
  uint32_t max_dest_pic_height;
  uint32_t padding; /* not read */
  uint64_t reserved; /* must be 0 */
};

/* A remap lookup table in device memory: for each destination pixel two u32
 * source coordinates with 8 fraction bits. lut_size = dest_pic_width x
 * dest_pic_height x 8 bytes. */
struct ko_remap_lut {
  uint32_t src_pic_width;
  uint32_t src_pic_height;
  uint32_t dest_pic_width;
  uint32_t dest_pic_height;
  uint64_t lut; /* device address */
  uint32_t lut_size;
  uint32_t padding;
  uint64_t reserved; /* must be 0 */
};

/* The user's colour-conversion option: the alpha value (0 to 255) written
 * into the alpha channel of a four-channel 8-bit output. */
struct ko_csc_conf {
  uint32_t csc_alpha;
  uint32_t reserved[4];
};

/* Hue shift as a fraction of a full turn. */
typedef struct ko_hue_config {
  double hue_factor;
} ko_hue_config;

typedef struct ko_saturation_config {
  double saturation_factor;
} ko_saturation_config;

/* out = in x multiplier + additive term. */
typedef struct ko_brightness_config {
  double multiplier;
  double additive;
} ko_brightness_config;

/* The contrast factor, then the means of channels 0, 1 and 2. */
typedef struct ko_contrast_config {
  double values[4];
} ko_contrast_config;

/* Per-channel means and standard deviations; channels 0 to 2 are read. */
typedef struct ko_normalize_config {
  double mean[4];
  double std_dev[4];
} ko_normalize_config;

/* The threshold, the threshold mode (its low byte) and the value written,
 * copied bit for bit into the clip stage. */
typedef struct ko_threshold_intensity_config {
  float threshold;
  uint32_t mode;
  float value;
} ko_threshold_intensity_config;

/* Maps [from_min, from_max] linearly onto [to_min, to_max]; clip != 0 keeps
 * the results inside the output range. */
typedef struct ko_scale_intensity_range_config {
  float from_min;
  float from_max;
  float to_min;
  float to_max;
  uint32_t clip;
} ko_scale_intensity_range_config;

/* Volume transforms of the warp unit. Every group that names the three
 * axes lists them in the order depth (z), height (y), width (x). */

/* Flips of ko_mpi_vpc_orientation_3d: any non-zero byte flips its axis. */
typedef struct ko_orientation_3d_config {
  uint8_t flip_z; /* depth */
  uint8_t flip_y; /* height */
  uint8_t flip_x; /* width */
} ko_orientation_3d_config;

/* A rescale of ko_mpi_vpc_spacing_3d about voxel (0, 0, 0): pix_dim holds
 * the factors of z, y and x (each above 0); interpolation 0 bilinear, 1
 * nearest; border type 0 constant (padding_value), 1 replicate. */
typedef struct ko_spacing_3d_config {
  float pix_dim[3];
  uint32_t interpolation;
  uint32_t reserved; /* not read */
  uint32_t border_type;
  double padding_value[3];
} ko_spacing_3d_config;

/* A general transform of ko_mpi_vpc_warp_affine_3d about the volume's
 * centre: coef[0..2] rotation angles in radians (about z, y and x),
 * coef[3..5] scales of z, y and x, coef[6..8] translations along z, y and x,
 * coef[9..14] shears (9: y into z, 10: x into z, 11: z into y, 12: x into y,
 * 13: z into x, 14: y into x). Interpolation, border type and padding as in
 * ko_spacing_3d_config. */
typedef struct ko_affine_3d_config {
  float coef[15];
  uint32_t interpolation;
  uint32_t border_type;
  double padding_value[3];
  uint8_t reserved[8]; /* not read */
} ko_affine_3d_config;

/* A flip of ko_mpi_vpc_flip: src mirrored into dst (same format and size). */
struct ko_flip_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_flip_mode mode;
};

/* A rotation of ko_mpi_vpc_rotate: src turned into dst (for 90 and 270
 * degrees dst's width is src's height and its height src's width). */
struct ko_rotate_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_rotation angle;
};

/* The histogram written by ko_mpi_vpc_calc_hist: 256 counts for each of the
 * three channels of the source picture. */
struct ko_vpc_histogram_config {
  uint32_t hist[3][256];
};

/* The attributes of a vision channel: three words that the library takes
 * but does not read (the descriptor media library passes 0, 4096, 4096). */
typedef struct ko_vpc_chn_attr {
  uint32_t attr_word[3];
} ko_vpc_chn_attr;

/* Three (affine) or four (perspective) point pairs: source point i maps
 * onto destination point i. */
struct ko_point_pair_info {
  ko_float_point src_points[4];
  uint32_t src_point_count;
  ko_float_point dest_points[4];
  uint32_t dest_point_count;
};

/* A leading word (not read), then 3 rows of 4 floats; an affine matrix fills
 * rows 0 and 1, columns 0 to 2, and maps source onto destination. */
struct ko_transform_matrix {
  uint32_t reserved;
  float matrix[3][4];
};

/* Interpolation (0 bilinear, 1 nearest), border type (0 constant, 1
 * replicate) and the fill colour of a constant border (0 to 255 each; the
 * fourth is only range-checked). */
struct ko_transform_config {
  uint32_t interpolation;
  uint32_t border_type;
  double scalar_value[4];
};

/* Two per-pixel coordinate maps in host-readable memory, dest_pic_height
 * rows of dest_pic_width floats each: the source x (map1) and y (map2) of
 * every destination pixel. */
struct ko_map_param {
  uint64_t map1;
  uint64_t map2;
  uint32_t reserved0; /* not read */
  uint32_t src_pic_width;
  uint32_t src_pic_height;
  uint32_t dest_pic_width;
  uint32_t dest_pic_height;
  uint8_t reserved1[12]; /* not read */
};

/* A warp of ko_mpi_vpc_warp_affine or ko_mpi_vpc_lut_remap: src warped into
 * dst with the interpolation, border and fill of transform_config. */
struct ko_warp_transform_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  struct ko_transform_config transform_config;
};

/* The volume operations: the source volume processed into dest (each a
 * stack of slices), then the operation's own setting. */
struct ko_threshold_intensity_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_threshold_intensity_config threshold_intensity_config;
};

/* mask_data: a volume of the source's width, height and depth. */
struct ko_mask_intensity_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_vpc_3d_pic_info mask_data;
};

struct ko_scale_intensity_range_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_scale_intensity_range_config scale_intensity_range_config;
};

struct ko_spacing_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_spacing_3d_config spacing_3d_config;
};

struct ko_warp_affine_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_affine_3d_config affine_3d_config;
};

struct ko_orientation_3d_param {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_orientation_3d_config orientation_3d_config;
};

/* Round-view stitching. One IPM entry per output pixel, row-major: the two
 * cameras (0 to 3) that the pixel shows, their weights (0 to 1) and the
 * point of each camera's picture (coordinates at least 0). */
typedef struct ko_stiching_ipm_table {
  uint32_t pic1_index;
  uint32_t pic2_index;
  float weight1;
  float weight2;
  ko_float_point pic1_coordinates;
  ko_float_point pic2_coordinates;
} ko_stiching_ipm_table;

/* The stitching geometry: every camera picture's size, the output size and
 * the IPM table (ipm_table_len = dest_pic_width x dest_pic_height entries in
 * host memory, only read). */
typedef struct ko_stiching_ipm_param {
  uint32_t src_pic_width;
  uint32_t src_pic_height;
  uint32_t dest_pic_width;
  uint32_t dest_pic_height;
  uint32_t ipm_table_len;
  const ko_stiching_ipm_table* ipm_table_address;
  uint8_t reserved[24]; /* not read */
} ko_stiching_ipm_param;

struct ko_roundview_stitching_param {
  ko_stiching_ipm_param ipm_conf;
  uint32_t reserved[8]; /* must be 0 */
};

/* One frame set of round-view stitching: the four cameras' pictures (camera
 * 0 to 3, source_pic_num of them) stitched into dest_pic. */
struct ko_roundview_stitching_pic_param {
  ko_vpc_pic_info* dest_pic;
  uint32_t source_pic_num;
  ko_vpc_pic_info* source_pic;
};

/* Drawing requests: the element array drawn on src into dst. */
struct ko_mosaic_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t mosaic_num;
  ko_mosaic* mosaic;
};

struct ko_cover_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t cover_num;
  ko_cover* cover;
};

struct ko_line_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  uint32_t line_num;
  ko_line* line;
};

/* Colour adjustments of src into dst. */
struct ko_hue_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_hue_config hue_config;
};

struct ko_saturation_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_saturation_config saturation_config;
};

struct ko_brightness_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_brightness_config brightness_config;
};

struct ko_contrast_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_contrast_config contrast_config;
};

struct ko_normalize_param {
  ko_vpc_pic_info src;
  ko_vpc_pic_info dst;
  ko_normalize_config normalize_config;
};

/* Declared by name only: laid out by the on-device adapter, which the media
 * library passes it to unread. */
typedef struct ko_vpc_crop_resize_resize_paste_region ko_vpc_crop_resize_resize_paste_region;

/* Records completed with the vision implementation. */
typedef struct ko_vpc_lut_remap ko_vpc_lut_remap;
typedef struct ko_vpc_histogram_config ko_vpc_histogram_config;
typedef struct ko_vpc_workspace_param ko_vpc_workspace_param;
typedef struct ko_csc_conf ko_csc_conf;
typedef struct ko_point_pair_info ko_point_pair_info;
typedef struct ko_transform_matrix ko_transform_matrix;
typedef struct ko_warp_transform_param ko_warp_transform_param;
typedef struct ko_remap_lut ko_remap_lut;
typedef struct ko_map_param ko_map_param;
typedef struct ko_transform_config ko_transform_config;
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

/*
 * The operations. chn is the vision channel; task_id receives the id of the
 * submitted task, which ko_mpi_vpc_get_process_result then waits for;
 * milli_sec is the time-out in milliseconds (-1: no limit). Every function
 * returns a media error code (0 success).
 */
KO_API int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr);
/* Creates a channel whose id the library chooses and writes to chnl. */
KO_API int32_t ko_mpi_vpc_sys_create_chn(int32_t* chnl, const ko_vpc_chn_attr* attr);
KO_API int32_t ko_mpi_vpc_destroy_chn(int32_t chn);
KO_API int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t task_id, int32_t milli_sec);

KO_API int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic, double fx,
                                 double fy, uint32_t interpolation, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_crop_region_info* crop_info,
                               uint32_t count, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* source_pic,
                                      ko_vpc_crop_resize_region* crop_resize_info, uint32_t count, uint32_t* task_id,
                                      int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* source_pic,
                                            ko_vpc_crop_resize_paste_region* crop_resize_paste_info, uint32_t count,
                                            uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                  ko_vpc_crop_resize_border_region* crop_resize_make_border_info,
                                                  uint32_t count, uint32_t* task_id, int32_t milli_sec);
/* Two-stage crop, resize, resize and paste (chip type 2 only). */
KO_API int32_t ko_mpi_vpc_crop_resize_resize_paste(
    int32_t chn, const ko_vpc_pic_info* source_pic,
    ko_vpc_crop_resize_resize_paste_region* crop_resize_resize_paste_info, uint32_t count, uint32_t* task_id,
    int32_t milli_sec);
/* source_pic holds pic_num pictures; count[i] regions belong to picture i. */
KO_API int32_t ko_mpi_vpc_batch_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
                                                  ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                  uint32_t count[], uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_batch_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* source_pic[],
                                                        uint32_t pic_num,
                                                        ko_vpc_crop_resize_border_region* crop_resize_make_border_info,
                                                        uint32_t count[], uint32_t* task_id, int32_t milli_sec);

KO_API int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                        uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_convert_color_v2(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                           ko_csc_conf* csc_conf, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                  ko_vpc_pic_info* dest_pic, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                           ko_vpc_make_border_info make_border_info, uint32_t* task_id,
                                           int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                        const ko_vpc_lut_remap* lut_remap, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_calc_hist(int32_t chn, const ko_vpc_pic_info* source_pic,
                                    ko_vpc_histogram_config* hist_config, uint32_t* task_id, int32_t milli_sec);
/* gaussian_filter: filter_level rows of five coefficients. */
KO_API int32_t ko_mpi_vpc_pyrdown(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                  uint32_t filter_level, const int8_t gaussian_filter[][5], uint16_t divisor,
                                  ko_vpc_make_border_info make_border_info, uint32_t* task_id, int32_t milli_sec);

/* Warps and lookup tables. */
KO_API int32_t ko_mpi_vpc_get_rotation_matrix(ko_float_point center, double angle, double scale,
                                              ko_transform_matrix* matrix);
KO_API int32_t ko_mpi_vpc_get_affine_transform(ko_point_pair_info* point_pair_info, ko_transform_matrix* matrix);
KO_API int32_t ko_mpi_vpc_warp_affine(int32_t chn, ko_transform_matrix* matrix,
                                      ko_warp_transform_param* warp_affine_param, uint32_t* task_id,
                                      int32_t milli_sec);
/* lut_size receives the byte size of the table for a destination picture. */
KO_API int32_t ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lut_size);
KO_API int32_t ko_mpi_vpc_get_affine_lut(ko_point_pair_info* point_pair_info, uint32_t interpolation,
                                         ko_remap_lut* remap_lut);
KO_API int32_t ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* point_pair_info, uint32_t interpolation,
                                              ko_remap_lut* remap_lut);
KO_API int32_t ko_mpi_vpc_get_remap_lut(ko_map_param* warp_map_para, ko_remap_lut* remap_lut);
KO_API int32_t ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transform_param, ko_remap_lut* remap_lut,
                                    uint32_t* task_id, int32_t milli_sec);

/* Flip, rotation and filters. */
KO_API int32_t ko_mpi_vpc_flip(int32_t chn, ko_flip_param* flip_param, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_rotate(int32_t chn, const ko_rotate_param* rotate_param, uint32_t* task_id,
                                 int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_median_blur(int32_t chn, const ko_median_blur_param* median_blur_param, uint32_t* task_id,
                                      int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_erode(int32_t chn, const ko_blur_param* erode_param, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_dilate(int32_t chn, const ko_blur_param* dilate_param, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_blur(int32_t chn, const ko_blur_param* blur_param, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_gaussian_blur(int32_t chn, const ko_gaussian_blur_param* gaussian_blur_param,
                                        uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_filter2d(int32_t chn, const ko_filter_2d_param* filter_2d_param, uint32_t* task_id,
                                   int32_t milli_sec);

/* Round-view stitching (chip types 2 and 8; reading the parameters: 2). */
KO_API int32_t ko_mpi_vpc_set_roundview_stitching_param(int32_t chn, const ko_roundview_stitching_param* stitch_param);
KO_API int32_t ko_mpi_vpc_get_roundview_stitching_param(int32_t chn, ko_roundview_stitching_param* stitch_param);
KO_API int32_t ko_mpi_vpc_roundview_stitching(int32_t chn,
                                              ko_roundview_stitching_pic_param* roundview_stitching_pic_param,
                                              uint32_t* task_id, int32_t milli_sec);
/* count entries of workspace_param. */
KO_API int32_t ko_mpi_vpc_set_chn_workspace(int32_t chn, ko_vpc_workspace_param* workspace_param, uint32_t count);

/* Drawing (chip types 7 and 8). */
KO_API int32_t ko_mpi_vpc_draw_mosaic(int32_t chn, const ko_mosaic_param* mosaic_param, uint32_t* task_id,
                                      int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_draw_cover(int32_t chn, const ko_cover_param* cover_param, uint32_t* task_id,
                                     int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_draw_line(int32_t chn, const ko_line_param* line_param, uint32_t* task_id,
                                    int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_draw_osd(int32_t chn, ko_osd_param* osd_param, uint32_t* task_id, int32_t milli_sec);

/* 1 when the driver's API version is at least `version`, else 0 (also when
 * the driver cannot be asked). */
KO_API int check_is_driver_support_version(int version);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/*
 * Operations exported under C++ names (their symbols carry their parameter
 * types); callable from C++ only.
 */
/* A channel that queues its work on the caller's runtime stream. */
KO_API int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** stream);
/* Interval of the channel's performance statistics. */
KO_API int32_t ko_mpi_vpc_set_perf_interval(int32_t chn, uint32_t interval);
KO_API int32_t ko_mpi_vpc_threshold_intensity_3d(int32_t chn,
                                                 ko_threshold_intensity_3d_param* threshold_intensity_3d_param,
                                                 uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* mask_intensity_3d_param,
                                            uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_scale_intensity_range_3d(int32_t chn,
                                                   ko_scale_intensity_range_3d_param* scale_intensity_range_3d_param,
                                                   uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_spacing_3d(int32_t chn, ko_spacing_3d_param* spacing_3d_param, uint32_t* task_id,
                                     int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_warp_affine_3d(int32_t chn, ko_warp_affine_3d_param* warp_affine_3d_param,
                                         uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_orientation_3d(int32_t chn, ko_orientation_3d_param* orientation_3d_param,
                                         uint32_t* task_id, int32_t milli_sec);
/* Lays source_pic[1] over source_pic[0]; the library works on its own copy of
 * blending_config. */
KO_API int32_t ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
                                   ko_vpc_blending_config blending_config, ko_vpc_pic_info* dest_pic,
                                   uint32_t* task_id, int32_t milli_sec);
/* Colour adjustments and normalisation (chip type 5). */
KO_API int32_t ko_mpi_vpc_adjust_hue(int32_t chn, const ko_hue_param* hue_param, uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_adjust_saturation(int32_t chn, const ko_saturation_param* saturation_param,
                                            uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_adjust_brightness(int32_t chn, const ko_brightness_param* brightness_param,
                                            uint32_t* task_id, int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_adjust_contrast(int32_t chn, const ko_contrast_param* contrast_param, uint32_t* task_id,
                                          int32_t milli_sec);
KO_API int32_t ko_mpi_vpc_normalize(int32_t chn, const ko_normalize_param* normalize_param, uint32_t* task_id,
                                    int32_t milli_sec);
#endif

#ifdef __cplusplus
static_assert(sizeof(ko_vpc_chn_attr) == 12, "ko_vpc_chn_attr layout");
static_assert(sizeof(ko_vpc_pic_info) == 32, "ko_vpc_pic_info layout");
static_assert(offsetof(ko_vpc_pic_info, picture_buffer_size) == 8, "ko_vpc_pic_info layout");
static_assert(offsetof(ko_vpc_pic_info, picture_format) == 28, "ko_vpc_pic_info layout");
static_assert(sizeof(ko_vpc_3d_pic_info) == 32, "ko_vpc_3d_pic_info layout");
static_assert(offsetof(ko_vpc_3d_pic_info, pic_buffer_size) == 8, "ko_vpc_3d_pic_info layout");
static_assert(offsetof(ko_vpc_3d_pic_info, pic_width) == 12, "ko_vpc_3d_pic_info layout");
static_assert(offsetof(ko_vpc_3d_pic_info, pic_height) == 16, "ko_vpc_3d_pic_info layout");
static_assert(offsetof(ko_vpc_3d_pic_info, pic_depth) == 20, "ko_vpc_3d_pic_info layout");
static_assert(offsetof(ko_vpc_3d_pic_info, pic_format) == 24, "ko_vpc_3d_pic_info layout");
static_assert(sizeof(ko_vpc_bord_type) == 4, "ko_vpc_bord_type is 32-bit");
static_assert(sizeof(ko_vpc_scalar) == 32, "ko_vpc_scalar layout");
static_assert(sizeof(ko_vpc_make_border_info) == 56, "ko_vpc_make_border_info layout");
static_assert(offsetof(ko_vpc_make_border_info, border_type) == 16, "ko_vpc_make_border_info layout");
static_assert(offsetof(ko_vpc_make_border_info, scalar_value) == 24, "ko_vpc_make_border_info layout");
static_assert(sizeof(ko_float_point) == 8, "ko_float_point layout");
static_assert(sizeof(ko_vpc_blending_add_weight_config) == 12, "ko_vpc_blending_add_weight_config layout");
static_assert(sizeof(ko_vpc_blending_config) == 48, "ko_vpc_blending_config layout");
static_assert(offsetof(ko_vpc_blending_config, alpha_pic) == 16, "ko_vpc_blending_config layout");
static_assert(offsetof(ko_vpc_blending_config, add_weight) == 16, "ko_vpc_blending_config layout");
static_assert(sizeof(ko_vpc_crop_region) == 16, "ko_vpc_crop_region layout");
static_assert(offsetof(ko_vpc_crop_region, crop_height) == 12, "ko_vpc_crop_region layout");
static_assert(sizeof(ko_vpc_resize_info) == 12, "ko_vpc_resize_info layout");
static_assert(offsetof(ko_vpc_resize_info, interpolation) == 8, "ko_vpc_resize_info layout");
static_assert(sizeof(ko_vpc_crop_region_info) == 48, "ko_vpc_crop_region_info layout");
static_assert(offsetof(ko_vpc_crop_region_info, crop_region) == 32, "ko_vpc_crop_region_info layout");
static_assert(sizeof(ko_vpc_crop_resize_region) == 64, "ko_vpc_crop_resize_region layout");
static_assert(offsetof(ko_vpc_crop_resize_region, crop_region) == 32, "ko_vpc_crop_resize_region layout");
static_assert(offsetof(ko_vpc_crop_resize_region, resize_info) == 48, "ko_vpc_crop_resize_region layout");
static_assert(sizeof(ko_vpc_crop_resize_paste_region) == 72, "ko_vpc_crop_resize_paste_region layout");
static_assert(offsetof(ko_vpc_crop_resize_paste_region, resize_info) == 48, "ko_vpc_crop_resize_paste_region layout");
static_assert(offsetof(ko_vpc_crop_resize_paste_region, dest_top_offset) == 60, "ko_vpc_crop_resize_paste_region layout");
static_assert(offsetof(ko_vpc_crop_resize_paste_region, dest_left_offset) == 64,
              "ko_vpc_crop_resize_paste_region layout");
static_assert(sizeof(ko_vpc_crop_resize_border_region) == 104, "ko_vpc_crop_resize_border_region layout");
static_assert(offsetof(ko_vpc_crop_resize_border_region, dest_top_offset) == 60,
              "ko_vpc_crop_resize_border_region layout");
static_assert(offsetof(ko_vpc_crop_resize_border_region, dest_left_offset) == 64,
              "ko_vpc_crop_resize_border_region layout");
static_assert(offsetof(ko_vpc_crop_resize_border_region, border_type) == 68, "ko_vpc_crop_resize_border_region layout");
static_assert(offsetof(ko_vpc_crop_resize_border_region, scalar_value) == 72,
              "ko_vpc_crop_resize_border_region layout");
static_assert(sizeof(ko_vpc_blending_type) == 4, "ko_vpc_blending_type is 32-bit");
static_assert(sizeof(ko_vpc_lut_remap) == 768, "ko_vpc_lut_remap layout");
static_assert(sizeof(ko_csc_conf) == 20, "ko_csc_conf layout");
static_assert(sizeof(ko_flip_mode) == 4 && sizeof(ko_rotation) == 4, "flip mode and rotation are 32-bit");
static_assert(sizeof(ko_flip_param) == 72 && offsetof(ko_flip_param, dst) == 32, "ko_flip_param layout");
static_assert(offsetof(ko_flip_param, mode) == 64, "ko_flip_param layout");
static_assert(sizeof(ko_rotate_param) == 72 && offsetof(ko_rotate_param, dst) == 32, "ko_rotate_param layout");
static_assert(offsetof(ko_rotate_param, angle) == 64, "ko_rotate_param layout");
static_assert(sizeof(ko_vpc_histogram_config) == 3072, "ko_vpc_histogram_config layout");
static_assert(sizeof(ko_hue_config) == 8 && sizeof(ko_saturation_config) == 8, "hue and saturation layouts");
static_assert(sizeof(ko_brightness_config) == 16, "ko_brightness_config layout");
static_assert(sizeof(ko_contrast_config) == 32, "ko_contrast_config layout");
static_assert(sizeof(ko_normalize_config) == 64 && offsetof(ko_normalize_config, std_dev) == 32,
              "ko_normalize_config layout");
static_assert(sizeof(ko_threshold_intensity_config) == 12, "ko_threshold_intensity_config layout");
static_assert(sizeof(ko_scale_intensity_range_config) == 20 && offsetof(ko_scale_intensity_range_config, clip) == 16,
              "ko_scale_intensity_range_config layout");
static_assert(sizeof(ko_rect) == 16, "ko_rect layout");
static_assert(sizeof(ko_mosaic) == 20, "ko_mosaic layout");
static_assert(sizeof(ko_vpc_workspace_param) == 32, "ko_vpc_workspace_param layout");
static_assert(offsetof(ko_vpc_workspace_param, max_dest_pic_height) == 16, "ko_vpc_workspace_param layout");
static_assert(offsetof(ko_vpc_workspace_param, reserved) == 24, "ko_vpc_workspace_param layout");
static_assert(sizeof(ko_remap_lut) == 40, "ko_remap_lut layout");
static_assert(sizeof(ko_point_pair_info) == 72, "ko_point_pair_info layout");
static_assert(offsetof(ko_point_pair_info, src_point_count) == 32, "ko_point_pair_info layout");
static_assert(offsetof(ko_point_pair_info, dest_points) == 36, "ko_point_pair_info layout");
static_assert(offsetof(ko_point_pair_info, dest_point_count) == 68, "ko_point_pair_info layout");
static_assert(sizeof(ko_transform_matrix) == 52 && offsetof(ko_transform_matrix, matrix) == 4,
              "ko_transform_matrix layout");
static_assert(sizeof(ko_transform_config) == 40 && offsetof(ko_transform_config, scalar_value) == 8,
              "ko_transform_config layout");
static_assert(sizeof(ko_map_param) == 48, "ko_map_param layout");
static_assert(offsetof(ko_map_param, src_pic_width) == 20, "ko_map_param layout");
static_assert(offsetof(ko_map_param, dest_pic_height) == 32, "ko_map_param layout");
static_assert(offsetof(ko_remap_lut, lut) == 16, "ko_remap_lut layout");
static_assert(offsetof(ko_remap_lut, lut_size) == 24, "ko_remap_lut layout");
static_assert(offsetof(ko_remap_lut, reserved) == 32, "ko_remap_lut layout");
static_assert(sizeof(ko_warp_transform_param) == 104 && offsetof(ko_warp_transform_param, dst) == 32,
              "ko_warp_transform_param layout");
static_assert(offsetof(ko_warp_transform_param, transform_config) == 64, "ko_warp_transform_param layout");
static_assert(sizeof(ko_threshold_intensity_3d_param) == 80 &&
                  offsetof(ko_threshold_intensity_3d_param, dest) == 32 &&
                  offsetof(ko_threshold_intensity_3d_param, threshold_intensity_config) == 64,
              "ko_threshold_intensity_3d_param layout");
static_assert(sizeof(ko_mask_intensity_3d_param) == 96 && offsetof(ko_mask_intensity_3d_param, dest) == 32 &&
                  offsetof(ko_mask_intensity_3d_param, mask_data) == 64,
              "ko_mask_intensity_3d_param layout");
static_assert(sizeof(ko_scale_intensity_range_3d_param) == 88 &&
                  offsetof(ko_scale_intensity_range_3d_param, dest) == 32 &&
                  offsetof(ko_scale_intensity_range_3d_param, scale_intensity_range_config) == 64,
              "ko_scale_intensity_range_3d_param layout");
static_assert(sizeof(ko_spacing_3d_param) == 112 && offsetof(ko_spacing_3d_param, dest) == 32 &&
                  offsetof(ko_spacing_3d_param, spacing_3d_config) == 64,
              "ko_spacing_3d_param layout");
static_assert(sizeof(ko_warp_affine_3d_param) == 168 && offsetof(ko_warp_affine_3d_param, dest) == 32 &&
                  offsetof(ko_warp_affine_3d_param, affine_3d_config) == 64,
              "ko_warp_affine_3d_param layout");
static_assert(sizeof(ko_orientation_3d_param) == 72 && offsetof(ko_orientation_3d_param, dest) == 32 &&
                  offsetof(ko_orientation_3d_param, orientation_3d_config) == 64,
              "ko_orientation_3d_param layout");
static_assert(sizeof(ko_stiching_ipm_table) == 32, "ko_stiching_ipm_table layout");
static_assert(offsetof(ko_stiching_ipm_table, weight1) == 8, "ko_stiching_ipm_table layout");
static_assert(offsetof(ko_stiching_ipm_table, pic1_coordinates) == 16, "ko_stiching_ipm_table layout");
static_assert(offsetof(ko_stiching_ipm_table, pic2_coordinates) == 24, "ko_stiching_ipm_table layout");
static_assert(sizeof(ko_stiching_ipm_param) == 56, "ko_stiching_ipm_param layout");
static_assert(offsetof(ko_stiching_ipm_param, ipm_table_len) == 16, "ko_stiching_ipm_param layout");
static_assert(offsetof(ko_stiching_ipm_param, ipm_table_address) == 24, "ko_stiching_ipm_param layout");
static_assert(sizeof(ko_roundview_stitching_param) == 88, "ko_roundview_stitching_param layout");
static_assert(offsetof(ko_roundview_stitching_param, reserved) == 56, "ko_roundview_stitching_param layout");
static_assert(offsetof(ko_mosaic, rect) == 4, "ko_mosaic layout");
static_assert(offsetof(ko_mosaic, rect.width) == 12, "ko_mosaic layout");
static_assert(sizeof(ko_blk_size) == 4, "ko_blk_size is 32-bit");
static_assert(sizeof(ko_point) == 8, "ko_point layout");
static_assert(sizeof(ko_quad_cover) == 40 && offsetof(ko_quad_cover, point) == 8, "ko_quad_cover layout");
static_assert(sizeof(ko_cover) == 48, "ko_cover layout");
static_assert(offsetof(ko_cover, rect) == 4 && offsetof(ko_cover, quad_cover) == 4, "ko_cover layout");
static_assert(offsetof(ko_cover, color) == 44, "ko_cover layout");
static_assert(sizeof(ko_line) == 24 && offsetof(ko_line, end_point) == 8, "ko_line layout");
static_assert(offsetof(ko_line, thick) == 16 && offsetof(ko_line, color) == 20, "ko_line layout");
static_assert(sizeof(ko_osd) == 48, "ko_osd layout");
static_assert(offsetof(ko_osd, picture_format) == 16 && offsetof(ko_osd, picture_address) == 24, "ko_osd layout");
static_assert(offsetof(ko_osd, stride) == 32 && offsetof(ko_osd, osd_inverted_color) == 44, "ko_osd layout");
static_assert(sizeof(ko_osd_param) == 144, "ko_osd_param layout");
static_assert(offsetof(ko_osd_param, osd_num) == 64 && offsetof(ko_osd_param, osd) == 72, "ko_osd_param layout");
static_assert(offsetof(ko_osd_param, color_table) == 80, "ko_osd_param layout");
static_assert(sizeof(ko_orientation_3d_config) == 3 && offsetof(ko_orientation_3d_config, flip_x) == 2,
              "ko_orientation_3d_config layout");
static_assert(sizeof(ko_spacing_3d_config) == 48 && offsetof(ko_spacing_3d_config, interpolation) == 12,
              "ko_spacing_3d_config layout");
static_assert(offsetof(ko_spacing_3d_config, reserved) == 16 && offsetof(ko_spacing_3d_config, border_type) == 20,
              "ko_spacing_3d_config layout");
static_assert(offsetof(ko_spacing_3d_config, padding_value) == 24, "ko_spacing_3d_config layout");
static_assert(sizeof(ko_affine_3d_config) == 104 && offsetof(ko_affine_3d_config, interpolation) == 60,
              "ko_affine_3d_config layout");
static_assert(offsetof(ko_affine_3d_config, border_type) == 64 && offsetof(ko_affine_3d_config, padding_value) == 72,
              "ko_affine_3d_config layout");
static_assert(offsetof(ko_affine_3d_config, reserved) == 96, "ko_affine_3d_config layout");
static_assert(sizeof(ko_blur_param) == 128, "ko_blur_param layout");
static_assert(offsetof(ko_blur_param, kernel_width) == 64 && offsetof(ko_blur_param, anchor_x) == 76,
              "ko_blur_param layout");
static_assert(offsetof(ko_blur_param, iterations) == 84 && offsetof(ko_blur_param, border_type) == 88,
              "ko_blur_param layout");
static_assert(offsetof(ko_blur_param, scalar_value) == 96, "ko_blur_param layout");
static_assert(sizeof(ko_median_blur_param) == 72 && offsetof(ko_median_blur_param, kernel_size) == 64,
              "ko_median_blur_param layout");
static_assert(sizeof(ko_gaussian_blur_param) == 128, "ko_gaussian_blur_param layout");
static_assert(offsetof(ko_gaussian_blur_param, sigma_x) == 72 && offsetof(ko_gaussian_blur_param, sigma_y) == 80,
              "ko_gaussian_blur_param layout");
static_assert(offsetof(ko_gaussian_blur_param, border_type) == 88 &&
                  offsetof(ko_gaussian_blur_param, scalar_value) == 96,
              "ko_gaussian_blur_param layout");
static_assert(sizeof(ko_filter_2d_param) == 328, "ko_filter_2d_param layout");
static_assert(offsetof(ko_filter_2d_param, kernel) == 64 && offsetof(ko_filter_2d_param, kernel_width) == 264,
              "ko_filter_2d_param layout");
static_assert(offsetof(ko_filter_2d_param, anchor_x) == 272 && offsetof(ko_filter_2d_param, delta) == 280,
              "ko_filter_2d_param layout");
static_assert(offsetof(ko_filter_2d_param, border_type) == 288 && offsetof(ko_filter_2d_param, scalar_value) == 296,
              "ko_filter_2d_param layout");
static_assert(sizeof(ko_roundview_stitching_pic_param) == 24 &&
                  offsetof(ko_roundview_stitching_pic_param, source_pic_num) == 8 &&
                  offsetof(ko_roundview_stitching_pic_param, source_pic) == 16,
              "ko_roundview_stitching_pic_param layout");
static_assert(sizeof(ko_mosaic_param) == 80 && offsetof(ko_mosaic_param, mosaic_num) == 64 &&
                  offsetof(ko_mosaic_param, mosaic) == 72,
              "ko_mosaic_param layout");
static_assert(sizeof(ko_cover_param) == 80 && offsetof(ko_cover_param, cover) == 72, "ko_cover_param layout");
static_assert(sizeof(ko_line_param) == 80 && offsetof(ko_line_param, line) == 72, "ko_line_param layout");
static_assert(sizeof(ko_hue_param) == 72 && offsetof(ko_hue_param, hue_config) == 64, "ko_hue_param layout");
static_assert(sizeof(ko_saturation_param) == 72, "ko_saturation_param layout");
static_assert(sizeof(ko_brightness_param) == 80 && offsetof(ko_brightness_param, brightness_config) == 64,
              "ko_brightness_param layout");
static_assert(sizeof(ko_contrast_param) == 96, "ko_contrast_param layout");
static_assert(sizeof(ko_normalize_param) == 128 && offsetof(ko_normalize_param, normalize_config) == 64,
              "ko_normalize_param layout");
#endif

#endif /* KO_MPI_VPC_H */
