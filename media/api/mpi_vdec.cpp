// Video and JPEG decode C API.
//
// Each dispatcher asks the decode interface anew, checks its pointer
// arguments, and calls one operation: the lower-case one on chip types 5, 7
// and 8 and the legacy one elsewhere where the call is split, one operation
// on every chip type otherwise. The legacy operations get internal records
// built in zeroed locals; out records are converted back after the call,
// whatever its result, where the operation fills them. Results come back
// unchanged. ko_mpi_vdec_get_jpegd_output_info computes the layout of a JPEG
// decode itself, on top of the image-information query.
//
// Thread-safe; no state.
#include <limits>
#include <string>

#include "api/ovra_export_frame.h"
#include "base/PlatformInfo.h"
#include "base/ovra_report.h"
#include "interfaces/ovra_not_supported.h"
#include "interfaces/ovra_vdec_convert.h"
#include "ko_mpi_vdec.h"
#include "layout/layout_refusal.h"

namespace {

using ovra::IVdecWrapper;
using ovra::NullInterface;

// The frame of one dispatcher: the internal-error answer to a missing
// interface, then the required pointer arguments in order.
template <typename Body>
int32_t Vdec(const ovra::log::CallSite& site, std::initializer_list<ovra::NamedArg> args, Body&& body) noexcept {
  return ovra::RunExport<IVdecWrapper>(site, NullInterface::kInternal, args, body);
}

bool NewStyle() noexcept { return ovra::UsesNewStyleOperations(); }

// The display-mode pair exists on chip type 7 only; elsewhere it is refused
// with "EN0004" before any argument is looked at.
bool RefuseDisplayMode(const ovra::log::CallSite& site, int32_t* answer) {
  if (ovra::ChipTypeIn({ovra::kChipPellV2A})) return false;
  *answer = ovra::RefuseNotSupported(ovra::kVdecFrame, ovra::NamedReason(site.func), site);
  return true;
}

// ---------------------------------------------------------------------------
// JPEG decode output layout.

constexpr uint32_t kJpegPayload = KO_PT_JPEG;
constexpr uint32_t kDecoderChoosesFormat = KO_PIXEL_FORMAT_UNKNOWN;
constexpr uint32_t kJpegdWidthAlign = 64;
constexpr uint32_t kJpegdHeightAlign = 16;

// The format the decoder picks for a stream's JPEG sampling (ko_jpeg_raw_format):
// the lower-numbered format of the sampling's pair.
struct SamplingFormat {
  uint32_t sampling;
  uint32_t format;
};
constexpr SamplingFormat kDecoderFormats[] = {
    {KO_JPEG_RAW_FORMAT_YUV444, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444},
    {KO_JPEG_RAW_FORMAT_YUV422, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422},
    {KO_JPEG_RAW_FORMAT_YUV420, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420},
    {KO_JPEG_RAW_FORMAT_YUV440, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440},
    {KO_JPEG_RAW_FORMAT_YUV400, KO_PIXEL_FORMAT_YUV_400},
};

// The output formats a JPEG decode writes, with their buffer size as a
// fraction of width stride x height stride.
struct OutputSize {
  uint32_t format;
  uint32_t numerator;
  uint32_t denominator;
};
constexpr OutputSize kJpegdOutputSizes[] = {
    {KO_PIXEL_FORMAT_YUV_400, 1, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, 3, 2},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, 3, 2},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, 2, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, 2, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, 2, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, 2, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, 3, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444, 3, 1},
};

uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) & ~(align - 1); }

// The four reserved words of img_info must be 0; the first one that is not
// is refused. Named for its log lines.
bool jpegd_reserved_value_check(const ko_img_info& imgInfo) {
  constexpr uint32_t kWords = sizeof(imgInfo.reserved) / sizeof(imgInfo.reserved[0]);
  for (uint32_t n = 0; n < kWords; ++n) {
    if (imgInfo.reserved[n] == 0) continue;
    ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(imgInfo.reserved[n]).c_str(), "reserved value",
                               "num %u reserved value must be 0 \n", n);
    return false;
  }
  return true;
}

// Writes the requested format, then the strides and size of a decode into
// it; false for a format the decoder does not write (the format is written
// all the same) and for a picture whose buffer size does not fit in 32 bits
// (strides and size then stay as the query gave them). The size is computed
// in 64 bits: a side the image-information query reports may be any 32-bit
// value, and its 32-bit product could wrap to a small size. Named for its
// log lines.
bool jpegd_calculate_buffer_size(uint32_t format, ko_img_info& imgInfo) {
  imgInfo.pixel_format = format;
  for (const OutputSize& size : kJpegdOutputSizes) {
    if (size.format != format) continue;
    const uint64_t widthStride = AlignUp(imgInfo.width, kJpegdWidthAlign);
    const uint64_t heightStride = AlignUp(imgInfo.height, kJpegdHeightAlign);
    // Checked step by step, so that no product leaves 64 bits: strides below
    // 2^32 multiply below 2^64, a product below 2^32 times 3 below 2^34.
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    const bool stridesFit = widthStride <= kMax && heightStride <= kMax;
    const uint64_t strides = stridesFit ? widthStride * heightStride : kMax + 1;
    const uint64_t bytes = strides <= kMax ? strides * size.numerator / size.denominator : kMax + 1;
    if (bytes > kMax) {
      const std::string value = std::to_string(imgInfo.width) + "x" + std::to_string(imgInfo.height);
      ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", value.c_str(), "width x height",
                                 "gives a buffer size beyond %u bytes", std::numeric_limits<uint32_t>::max());
      return false;
    }
    imgInfo.width_stride = static_cast<uint32_t>(widthStride);
    imgInfo.height_stride = static_cast<uint32_t>(heightStride);
    imgInfo.img_buf_size = static_cast<uint32_t>(bytes);
    return true;
  }
  ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(static_cast<int32_t>(format)).c_str(),
                             "output format", "%s", "is not supported for jpegd \n");
  return false;
}

}  // namespace

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) {
  return Vdec(OVRA_CALL_SITE, {{attr, "attr"}}, [&](IVdecWrapper& w) {
    if (NewStyle()) return w.ko_mpi_vdec_create_chn(chn, attr);
    ovra::koVDEC_CHN_ATTR_S internal{};
    w.ko_mpi_vdec_create_chn_preprocess(internal, attr);
    return w.KO_MPI_VDEC_CreateChn(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_destroy_chn(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) {
    return NewStyle() ? w.ko_mpi_vdec_destroy_chn(chn) : w.KO_MPI_VDEC_DestroyChn(chn);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_set_chn_attr(int32_t chn, const ko_vdec_chn_attr* attr) {
  return Vdec(OVRA_CALL_SITE, {{attr, "attr"}}, [&](IVdecWrapper& w) {
    ovra::koVDEC_CHN_ATTR_S internal{};
    ovra::VdecChnAttrToInternal(*attr, internal);
    return w.KO_MPI_VDEC_SetChnAttr(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_chn_attr(int32_t chn, ko_vdec_chn_attr* attr) {
  return Vdec(OVRA_CALL_SITE, {{attr, "attr"}}, [&](IVdecWrapper& w) {
    ovra::koVDEC_CHN_ATTR_S internal{};
    const int32_t result = w.KO_MPI_VDEC_GetChnAttr(chn, &internal);
    ovra::VdecChnAttrToPublic(internal, *attr);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_start_recv_stream(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.KO_MPI_VDEC_StartRecvStream(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_stop_recv_stream(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.KO_MPI_VDEC_StopRecvStream(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) {
  return Vdec(OVRA_CALL_SITE, {{status, "status"}}, [&](IVdecWrapper& w) {
    if (NewStyle()) return w.ko_mpi_vdec_query_status(chn, status);
    ovra::koVDEC_CHN_STATUS_S internal{};
    const int32_t result = w.KO_MPI_VDEC_QueryStatus(chn, &internal);
    ovra::VdecChnStatusToPublic(internal, *status);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_reset_chn(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.KO_MPI_VDEC_ResetChn(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_set_chn_param(int32_t chn, const ko_vdec_chn_param* chn_param) {
  return Vdec(OVRA_CALL_SITE, {{chn_param, "chn_param"}}, [&](IVdecWrapper& w) {
    ovra::koVDEC_CHN_PARAM_S internal{};
    ovra::VdecChnParamToInternal(*chn_param, internal);
    return w.KO_MPI_VDEC_SetChnParam(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_chn_param(int32_t chn, ko_vdec_chn_param* chn_param) {
  return Vdec(OVRA_CALL_SITE, {{chn_param, "chn_param"}}, [&](IVdecWrapper& w) {
    ovra::koVDEC_CHN_PARAM_S internal{};
    const int32_t result = w.KO_MPI_VDEC_GetChnParam(chn, &internal);
    ovra::VdecChnParamToPublic(internal, *chn_param);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_set_protocol_param(int32_t chn, const ko_vdec_prtcl_param* protocol_param) {
  return Vdec(OVRA_CALL_SITE, {{protocol_param, "protocol_param"}}, [&](IVdecWrapper& w) {
    return w.KO_MPI_VDEC_SetProtocolParam(chn, reinterpret_cast<const ovra::koVDEC_PRTCL_PARAM_S*>(protocol_param));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_protocol_param(int32_t chn, ko_vdec_prtcl_param* protocol_param) {
  return Vdec(OVRA_CALL_SITE, {{protocol_param, "protocol_param"}}, [&](IVdecWrapper& w) {
    return w.KO_MPI_VDEC_GetProtocolParam(chn, reinterpret_cast<ovra::koVDEC_PRTCL_PARAM_S*>(protocol_param));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream,
                                                   const ko_vdec_pic_info* vdec_pic_info, int32_t milli_sec) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Vdec(site, {{stream, "stream"}}, [&](IVdecWrapper& w) {
    if (NewStyle()) return w.ko_mpi_vdec_send_stream(chn, stream, vdec_pic_info, milli_sec);
    if (ovra::RefuseNullArgument({{vdec_pic_info, "vdec_pic_info"}}, site)) {
      return static_cast<int32_t>(ovra::kVdecFrame.nullArgument);
    }
    ovra::koVDEC_STREAM_S internal{};
    w.ko_mpi_vdec_send_stream_preprocess(internal, stream);
    return w.KO_MPI_VDEC_SendStream(chn, &internal, reinterpret_cast<const ovra::koVDEC_PIC_INFO_S*>(vdec_pic_info),
                                    milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frame_info,
                                                 ko_vdec_supplement_info* supplement, ko_vdec_stream* stream,
                                                 int32_t milli_sec) {
  return Vdec(OVRA_CALL_SITE, {{frame_info, "frame_info"}, {stream, "stream"}}, [&](IVdecWrapper& w) {
    if (NewStyle()) return w.ko_mpi_vdec_get_frame(chn, frame_info, supplement, stream, milli_sec);
    ovra::koVIDEO_FRAME_INFO_S internalFrame{};
    ovra::koVDEC_STREAM_S internalStream{};
    const int32_t result = w.KO_MPI_VDEC_GetFrame(chn, &internalFrame, &internalStream, milli_sec);
    w.ko_mpi_vdec_get_frame_postprocess(stream, frame_info, supplement, internalStream, internalFrame);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_release_frame(int32_t chn, const ko_video_frame_info* frame_info) {
  return Vdec(OVRA_CALL_SITE, {{frame_info, "frame_info"}}, [&](IVdecWrapper& w) {
    ovra::koVIDEO_FRAME_INFO_S internal{};
    ovra::VdecFrameToInternal(*frame_info, internal);
    return w.KO_MPI_VDEC_ReleaseFrame(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_fd(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.KO_MPI_VDEC_GetFd(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_close_fd(int32_t chn) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.KO_MPI_VDEC_CloseFd(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.ko_mpi_vdec_set_jpegd_precision_mode(chn, mode); });
}

KO_API int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) {
  return Vdec(OVRA_CALL_SITE, {}, [&](IVdecWrapper& w) { return w.ko_mpi_vdec_set_perf_interval(chn, interval); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_set_display_mode(int32_t chn, ko_video_display_mode display_mode) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Vdec(site, {}, [&](IVdecWrapper& w) {
    int32_t answer = 0;
    if (RefuseDisplayMode(site, &answer)) return answer;
    return w.KO_MPI_VDEC_SetDisplayMode(chn, static_cast<ovra::koVIDEO_DISPLAY_MODE_E>(display_mode));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_display_mode(int32_t chn, ko_video_display_mode* display_mode) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Vdec(site, {}, [&](IVdecWrapper& w) {
    int32_t answer = 0;
    if (RefuseDisplayMode(site, &answer)) return answer;
    if (ovra::RefuseNullArgument({{display_mode, "display_mode"}}, site)) {
      return static_cast<int32_t>(ovra::kVdecFrame.nullArgument);
    }
    return w.KO_MPI_VDEC_GetDisplayMode(chn, reinterpret_cast<ovra::koVIDEO_DISPLAY_MODE_E*>(display_mode));
  });
}

KO_EXTERN_C KO_API uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* buf_attr) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return static_cast<uint32_t>(
      ovra::RunExport<IVdecWrapper>(site, NullInterface::kInternalSize, {}, [&](IVdecWrapper& w) -> uint32_t {
        if (buf_attr == nullptr) {
          // This query's line has no final full stop.
          OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr", "buf_attr");
          ovra::ReportNullPointer("buf_attr");
          return 0;
        }
        if (NewStyle()) return w.ko_vdec_get_pic_buf_size(type, buf_attr);
        return w.VDEC_GetPicBufferSize(static_cast<ovra::PAYLOAD_TYPE_E>(type), buf_attr->width, buf_attr->height,
                                       static_cast<ovra::koPIXEL_FORMAT_E>(buf_attr->pixel_format),
                                       static_cast<ovra::koDATA_BITWIDTH_E>(buf_attr->bit_width), buf_attr->buf_param);
      }));
}

KO_EXTERN_C KO_API uint32_t ko_vdec_get_tmv_buf_size(ko_payload_type type, uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(
      ovra::RunExport<IVdecWrapper>(OVRA_CALL_SITE, NullInterface::kInternalSize, {}, [&](IVdecWrapper& w) {
        return w.VDEC_GetTmvBufferSize(static_cast<ovra::PAYLOAD_TYPE_E>(type), width, height);
      }));
}

KO_EXTERN_C KO_API int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                                      ko_img_info* img_info) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Vdec(site, {{stream, "stream"}, {img_info, "img_info"}}, [&](IVdecWrapper& w) {
    if (ovra::RefuseNullArgument({{reinterpret_cast<const void*>(stream->addr), "stream->addr"}}, site)) {
      return static_cast<int32_t>(ovra::kVdecFrame.nullArgument);
    }
    if (NewStyle()) return w.ko_mpi_ovra_get_image_info(type, stream, img_info);
    ovra::koVDEC_STREAM_S internal{};
    w.ko_mpi_ovra_get_image_info_preprocess(internal, stream);
    return w.KO_MPI_OvraGetImageInfo(static_cast<ovra::PAYLOAD_TYPE_E>(type), &internal,
                                     reinterpret_cast<ovra::koIMG_INFO_S*>(img_info));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_vdec_get_jpegd_output_info(const ko_vdec_stream* stream,
                                                             ko_pixel_format output_format, ko_img_info* img_info) {
  return ovra::GuardExport(ovra::kVdecFrame, OVRA_CALL_SITE, [&]() -> int32_t {
    // As a caller would: its checks, reports and codes are this function's.
    const int32_t result = ko_mpi_ovra_get_image_info(static_cast<ko_payload_type>(kJpegPayload), stream, img_info);
    if (result != 0) return result;
    if (!jpegd_reserved_value_check(*img_info)) return static_cast<int32_t>(ovra::ERR_VDEC_ILLEGAL_PARAM);
    const uint32_t format = static_cast<uint32_t>(output_format);
    if (format == kDecoderChoosesFormat) {
      // The query reported the stream's sampling in pixel_format; strides and
      // size stay as it computed them.
      for (const SamplingFormat& entry : kDecoderFormats) {
        if (entry.sampling != img_info->pixel_format) continue;
        img_info->pixel_format = entry.format;
        break;
      }
      return 0;
    }
    return jpegd_calculate_buffer_size(format, *img_info) ? 0 : static_cast<int32_t>(ovra::ERR_VDEC_ILLEGAL_PARAM);
  });
}
