// PNG decode C API.
//
// Every function first asks the driver whether it supports the PNG calls
// (check_is_driver_support_function), then the PNG interface, checks its
// pointer arguments and calls the one upper-case operation of its name on
// every chip type, returning its result unchanged.
//
// Thread-safe; no state: the driver and the wrapper manager are asked on
// every call.
#include <string>

#include "api/ovra_export_frame.h"
#include "base/ovra_log.h"
#include "ko_mpi_pngd.h"
#include "layout/layout_refusal.h"
#include "taven/hal.h"

namespace {

using ovra::IPngdWrapper;

// The API version of the old q41 driver release, which has no PNG decode.
constexpr int32_t kOldQ41ApiVersion = 0x40406;

template <typename Body>
int32_t Pngd(const ovra::log::CallSite& site, std::initializer_list<ovra::NamedArg> args, Body&& body) noexcept {
  return ovra::RunPngdExport(site, check_is_driver_support_function, args, body);
}

int32_t NullArgument() { return static_cast<int32_t>(ovra::kPngdFrame.nullArgument); }

const ovra::koIMAGE_STREAM_S* Internal(const ko_img_stream* stream) {
  return reinterpret_cast<const ovra::koIMAGE_STREAM_S*>(stream);
}
ovra::koIMAGE_STREAM_S* Internal(ko_img_stream* stream) { return reinterpret_cast<ovra::koIMAGE_STREAM_S*>(stream); }
ovra::koPIC_INFO_S* Internal(ko_pic_info* picture) { return reinterpret_cast<ovra::koPIC_INFO_S*>(picture); }

}  // namespace

KO_EXTERN_C KO_API bool check_is_driver_support_function(void) {
  int32_t version = 0;
  const drvError_t result = halGetAPIVersion(&version);
  if (result != DRV_ERROR_NONE) {
    OVRA_LOGE("halGetAPIVersion error, ret = %d", static_cast<int>(result));
    return false;
  }
  return version != kOldQ41ApiVersion;
}

KO_EXTERN_C KO_API int32_t ko_mpi_pngd_create_chn(int32_t chn, const ko_pngd_chn_attr* attr) {
  return Pngd(OVRA_CALL_SITE, {{attr, "attr"}}, [&](IPngdWrapper& w) {
    return w.KO_MPI_PNGD_CreateChn(chn, reinterpret_cast<const ovra::koPNGD_CHN_ATTR_S*>(attr));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_pngd_destroy_chn(int32_t chn) {
  return Pngd(OVRA_CALL_SITE, {}, [&](IPngdWrapper& w) { return w.KO_MPI_PNGD_DestroyChn(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_pngd_send_stream(int32_t chn, const ko_img_stream* stream, ko_pic_info* png_pic_info,
                                                   int32_t milli_sec) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Pngd(site, {{stream, "stream"}, {png_pic_info, "png_pic_info"}}, [&](IPngdWrapper& w) -> uint32_t {
    if (ovra::RefuseNullArgument(
            {{reinterpret_cast<const void*>(stream->addr), "stream->addr"},
             {reinterpret_cast<const void*>(png_pic_info->picture_address), "png_pic_info->picture_address"}},
            site)) {
      return static_cast<uint32_t>(NullArgument());
    }
    return w.KO_MPI_PNGD_SendStream(chn, Internal(stream), Internal(png_pic_info), milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_pngd_get_image_data(int32_t chn, ko_pic_info* png_pic_info, ko_img_stream* stream,
                                                      int32_t milli_sec) {
  return Pngd(OVRA_CALL_SITE, {{stream, "stream"}, {png_pic_info, "png_pic_info"}}, [&](IPngdWrapper& w) {
    return w.KO_MPI_PNGD_GetImageData(chn, Internal(png_pic_info), Internal(stream), milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_png_get_image_info(const ko_img_stream* stream, ko_img_info* img_info) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Pngd(site, {{stream, "stream"}, {img_info, "img_info"}}, [&](IPngdWrapper& w) -> uint32_t {
    if (stream->type != KO_PT_PNG) {
      ovra::RefuseInvalidValueAt(site, "WRAP", std::to_string(static_cast<int32_t>(stream->type)).c_str(),
                                 "stream->type", "%s", "must be KO_PT_PNG");
      return ovra::ERR_PNGD_ILLEGAL_PARAM;
    }
    return w.KO_MPI_PNG_GetImageInfo(Internal(stream), reinterpret_cast<ovra::koIMG_INFO_S*>(img_info));
  });
}
