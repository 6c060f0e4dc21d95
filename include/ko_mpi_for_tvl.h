/*
 * Entry points of the media library for the descriptor media API
 * (libtvl_ovra): JPEG encode, vision, system start, JPEG decode and image
 * information. They are C++ functions at global scope (their symbols carry
 * their parameter types). `stream` is the caller's runtime stream, passed to
 * the implementation unchanged.
 *
 * Every entry point but ko_mpi_sys_init_for_tvl returns a code of the
 * descriptor media API: 0 success, 100000 bad parameter (a null argument or
 * no implementation), 148052 a picture the decoder does not take, 200000
 * allocation failed, 200006 feature not supported, 500000 internal error.
 * ko_mpi_sys_init_for_tvl returns a media error code.
 */
#ifndef KO_MPI_FOR_TVL_H
#define KO_MPI_FOR_TVL_H

#ifdef __cplusplus

#include <stdint.h>

#include "ko_common.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "ko_mpi_vpc.h"

/* JPEG encode (chip types 5, 7 and 8). */
KO_API int32_t ko_mpi_venc_set_jpeg_param_for_tvl(int32_t chn, const ko_venc_jpeg_param* jpeg_param);
KO_API int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                            const ko_venc_jpeg_param* jpeg_param, uint32_t* size);
KO_API int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr);
KO_API int32_t ko_mpi_jpege_destroy_chn_for_tvl(int32_t chn);
/* Encodes frame->v_frame into out_buf; the JPEG length is written where
 * out_size says. */
KO_API int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_video_frame_info* frame,
                                                    const ko_img_stream* out_buf, const ko_jpege_outsize_info* out_size,
                                                    void* stream);

/* Vision: the work is queued on `stream`. */
KO_API int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr);
KO_API int32_t ko_mpi_vpc_destroy_chn_for_tvl(int32_t chn);
KO_API int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                         double fx, double fy, uint32_t interpolation, void* stream);
KO_API int32_t ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                    ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                    uint32_t count, void* stream);
KO_API int32_t ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                ko_vpc_pic_info* dest_pic, ko_csc_conf* csc_conf, void* stream);
KO_API int32_t ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                   ko_vpc_pic_info* dest_pic, ko_vpc_make_border_info make_border_info,
                                                   void* stream);
/* hist_config_ptr: the histogram output buffer of `size` bytes. */
KO_API int32_t ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, void* hist_config_ptr,
                                            uint32_t size, void* stream);
KO_API int32_t ko_mpi_vpc_pyrdown_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                          uint32_t filter_level, int8_t gaussian_filter[][5], uint16_t divisor,
                                          ko_vpc_make_border_info make_border_info, void* stream);
KO_API int32_t ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic[],
                                                          uint32_t pic_num,
                                                          ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                          uint32_t count[], void* stream);
KO_API int32_t ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(
    int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
    ko_vpc_crop_resize_border_region* crop_resize_make_border_info, uint32_t count[], void* stream);
KO_API int32_t ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                ko_vpc_pic_info* dest_pic, const ko_vpc_lut_remap* hist_config_ptr,
                                                void* stream);

/* System start for the descriptor media API (a media error code). */
KO_API int32_t ko_mpi_sys_init_for_tvl();

/* JPEG decode and image information. */
KO_API int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr);
KO_API int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn);
/* components receives the number of colour components (may be null). */
KO_API int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                  ko_img_info* img_info, int32_t* components);
KO_API int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                    ko_pic_info* out_pic_info);
KO_API int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* img_stream,
                                           ko_pic_info* out_pic_info, void* stream);

#endif /* __cplusplus */

#endif /* KO_MPI_FOR_TVL_H */
