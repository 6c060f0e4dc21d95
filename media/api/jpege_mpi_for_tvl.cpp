// JPEG-encode entry points of the descriptor media API: null checks, the
// encode interface, the gate to chip types 5, 7 and 8, then the operation;
// the media code is converted before it is returned.
#include <cstring>

#include "api/ovra_tvl_bridge.h"
#include "ko_mpi_for_tvl.h"

namespace {

using ovra::BridgeLines;
using ovra::IVencWrapper;

constexpr bool kT = true;   // "[T2]" form, tag "OVRA"
constexpr bool kW = false;  // usual form, tag "WRAP"

constexpr BridgeLines kSetJpegParamLines = {{"jpeg_param is null", kW},
                                            {"venc wrapper or attr is null", kW},
                                            {"the interface ko_mpi_venc_set_jpeg_param_for_tvl is not supported", kW}};
constexpr BridgeLines kPredictedSizeLines = {
    {"frame jpegParam or size is null", kT},
    {"venc wrapper is null", kT},
    {"the interface ko_mpi_venc_get_jpege_predicted_size_for_tvl is not supported.\n", kT}};
constexpr BridgeLines kCreateChnLines = {{"chn or attr is nullptr.\n", kT},
                                         {"venc wrapper is null", kT},
                                         {"the interface ko_mpi_jpege_create_chn_for_tvl is not supported.\n", kT}};
constexpr BridgeLines kDestroyChnLines = {{nullptr, kT},
                                          {"venc wrapper is null", kT},
                                          {"the interface ko_mpi_jpege_destroy_chn_for_tvl is not supported.\n", kT}};
constexpr BridgeLines kSendFrameLines = {{"input param must not be null.", kT},
                                         {"venc wrapper is null", kT},
                                         {"the interface ko_mpi_venc_send_jpege_frame_for_tvl is not supported", kT}};

// The encode request of one frame: its picture, the output buffer and where
// the JPEG length goes. Lives on the caller's stack for the call only.
ko_jpege_frame_info MakeJpegeFrameInfo(const ko_video_frame_info& frame, const ko_img_stream& outBuf,
                                       const ko_jpege_outsize_info& outSize) {
  ko_jpege_frame_info request;
  std::memset(&request, 0, sizeof(request));
  std::memcpy(&request.v_frame, &frame.v_frame, sizeof(request.v_frame));
  request.out_buf_addr = outBuf.addr;
  request.out_buf_size = outBuf.len;
  request.jpege_size_addr = outSize.size_addr;
  request.jpege_size_len = outSize.size_len;
  return request;
}

}  // namespace

KO_API int32_t ko_mpi_venc_set_jpeg_param_for_tvl(int32_t chn, const ko_venc_jpeg_param* jpeg_param) {
  return ovra::RunTvlBridge<IVencWrapper>(kSetJpegParamLines, {jpeg_param}, OVRA_CALL_SITE, [&](IVencWrapper& venc) {
    return venc.ko_mpi_venc_set_jpeg_param(chn, jpeg_param);
  });
}

KO_API int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                            const ko_venc_jpeg_param* jpeg_param, uint32_t* size) {
  return ovra::RunTvlBridge<IVencWrapper>(
      kPredictedSizeLines, {frame, jpeg_param, size}, OVRA_CALL_SITE,
      [&](IVencWrapper& venc) { return venc.ko_mpi_venc_get_jpege_predicted_size_for_tvl(frame, jpeg_param, size); });
}

KO_API int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr) {
  return ovra::RunTvlBridge<IVencWrapper>(kCreateChnLines, {chn, attr}, OVRA_CALL_SITE, [&](IVencWrapper& venc) {
    return venc.ko_mpi_jpege_create_chn_for_tvl(chn, attr);
  });
}

KO_API int32_t ko_mpi_jpege_destroy_chn_for_tvl(int32_t chn) {
  // JPEG and video encode channels share one channel space and one destroy.
  return ovra::RunTvlBridge<IVencWrapper>(kDestroyChnLines, {}, OVRA_CALL_SITE,
                                          [&](IVencWrapper& venc) { return venc.ko_mpi_venc_destroy_chn(chn); });
}

KO_API int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_video_frame_info* frame,
                                                    const ko_img_stream* out_buf, const ko_jpege_outsize_info* out_size,
                                                    void* stream) {
  return ovra::RunTvlBridge<IVencWrapper>(
      kSendFrameLines, {frame, out_buf, out_size, stream}, OVRA_CALL_SITE, [&](IVencWrapper& venc) {
        const ko_jpege_frame_info request = MakeJpegeFrameInfo(*frame, *out_buf, *out_size);
        return venc.ko_mpi_venc_send_jpege_frame_for_tvl(chn, &request, stream);
      });
}
