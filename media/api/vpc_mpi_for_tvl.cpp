// Vision entry points of the descriptor media API: no chip gate and no
// argument check (a null runtime stream included); the operation of the
// entry point's own name on the vision interface, its media code converted.
#include "api/ovra_tvl_bridge.h"
#include "ko_mpi_for_tvl.h"

namespace {

using ovra::IVpcWrapper;

// Only the middle line can ever be written: no vision entry point lists required pointers, and the
// null third text switches the chip gate off.
constexpr ovra::BridgeLines kVpcLines = {{nullptr, false}, {"vpc wrapper is null", false}, {nullptr, false}};

// The call site comes in as a parameter so that a refusal is logged against the entry point that
// was called; taking it inside this helper would give all of them the same one.
template <typename Op>
int32_t CallVpcBridge(const ovra::log::CallSite& site, Op&& op) {
  // The result is already converted: a vision code 0xA0078006, errno 6, becomes 100000. Errno 8
  // becomes 200006 here, since 148052 is kept for the decode module.
  return ovra::RunTvlBridge<IVpcWrapper>(kVpcLines, {}, site, op);
}

}  // namespace

// Null chn or attr is passed on, so the vision implementation has to deal with it.
KO_API int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_create_chn_for_tvl(chn, attr); });
}

// The one entry point here that calls an operation without the _for_tvl suffix; its code is still
// converted like the others.
KO_API int32_t ko_mpi_vpc_destroy_chn_for_tvl(int32_t chn) {
  // Every vision implementation destroys its channels; there is no default.
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) { return vpc.ko_mpi_vpc_destroy_chn(chn); });
}

// The scale factors and the interpolation value are forwarded without a range check.
KO_API int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                         double fx, double fy, uint32_t interpolation, void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_resize_for_tvl(chn, source_pic, dest_pic, fx, fy, interpolation, stream);
  });
}

// One count covers the whole region array here, while the batch variants take an array of counts.
// A count of 0 is forwarded too.
KO_API int32_t ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                    ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                    uint32_t count, void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_crop_resize_paste_for_tvl(chn, source_pic, crop_resize_paste_info, count, stream);
  });
}

KO_API int32_t ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                ko_vpc_pic_info* dest_pic, ko_csc_conf* csc_conf, void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_convert_color_for_tvl(chn, source_pic, dest_pic, csc_conf, stream);
  });
}

// The border settings arrive by value, so the lambda's reference is to this call's own copy, which
// outlives the operation.
KO_API int32_t ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                   ko_vpc_pic_info* dest_pic, ko_vpc_make_border_info make_border_info,
                                                   void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_copy_make_border_for_tvl(chn, source_pic, dest_pic, make_border_info, stream);
  });
}

// The histogram buffer is untyped and size is not compared with anything here, so the caller must
// pass a size that fits the buffer.
KO_API int32_t ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, void* hist_config_ptr,
                                            uint32_t size, void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_calc_hist_for_tvl(chn, source_pic, hist_config_ptr, size, stream);
  });
}

// The filter parameter is really a pointer to rows of five int8_t. The number of rows is lost at
// this boundary, and a divisor of 0 is passed on like any other value.
KO_API int32_t ko_mpi_vpc_pyrdown_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic, ko_vpc_pic_info* dest_pic,
                                          uint32_t filter_level, int8_t gaussian_filter[][5], uint16_t divisor,
                                          ko_vpc_make_border_info make_border_info, void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_pyrdown_for_tvl(chn, source_pic, dest_pic, filter_level, gaussian_filter, divisor,
                                          make_border_info, stream);
  });
}

// Both array parameters are plain pointers by the time they get here, so nothing ties pic_num to
// the real length of source_pic or count; the caller must keep them consistent.
KO_API int32_t ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic[],
                                                          uint32_t pic_num,
                                                          ko_vpc_crop_resize_paste_region* crop_resize_paste_info,
                                                          uint32_t count[], void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_batch_crop_resize_paste_for_tvl(chn, source_pic, pic_num, crop_resize_paste_info, count,
                                                          stream);
  });
}

// Same array rules as the batch paste above, but with border regions in place of paste regions.
KO_API int32_t ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(
    int32_t chn, const ko_vpc_pic_info* source_pic[], uint32_t pic_num,
    ko_vpc_crop_resize_border_region* crop_resize_make_border_info, uint32_t count[], void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(chn, source_pic, pic_num, crop_resize_make_border_info,
                                                                count, stream);
  });
}

// The lookup table is typed and const here, unlike the writable untyped buffer of the histogram
// calculation.
KO_API int32_t ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* source_pic,
                                                ko_vpc_pic_info* dest_pic, const ko_vpc_lut_remap* hist_config_ptr,
                                                void* stream) {
  return CallVpcBridge(OVRA_CALL_SITE, [&](IVpcWrapper& vpc) {
    return vpc.ko_mpi_vpc_equalize_hist_for_tvl(chn, source_pic, dest_pic, hist_config_ptr, stream);
  });
}
