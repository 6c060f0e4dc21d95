// JPEG-decode and image-information entry points of the descriptor media
// API: no chip gate; the decode interface's operation of the entry point's
// own name, its media code converted (a decode refusal becomes 148052).
#include "api/ovra_tvl_bridge.h"
#include "ko_mpi_for_tvl.h"

namespace {

using ovra::BridgeLines;
using ovra::IVdecWrapper;

// Null text has a different effect by position: in the third slot it switches the chip gate off,
// in the first it merely leaves nothing to log.
constexpr ovra::BridgeLine kNoLine = {nullptr, false};
constexpr ovra::BridgeLine kNoVdec = {"vdec wrapper is null", false};

// Goes with an empty list of required pointers, so the missing interface is the one refusal that
// can be logged.
constexpr BridgeLines kChannelLines = {kNoLine, kNoVdec, kNoLine};
constexpr BridgeLines kImageInfoLines = {{"stream or img_info is null", false}, kNoVdec, kNoLine};
constexpr BridgeLines kPicBufSizeLines = {{"stream or out_pic_info is null", false}, kNoVdec, kNoLine};
constexpr BridgeLines kDecodeLines = {{"img_stream or out_pic_info or stream is null", false}, kNoVdec, kNoLine};

}  // namespace

// Neither chn nor attr is checked here; a null reaches the decode interface as it is.
KO_API int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr) {
  OVRA_TLOGD_T("OVRA", "start %s", __func__);
  // The lambda may capture by reference because its result is what the bridge returns, so it has
  // run by then. A decode code 0xA005800C, errno 12, comes back as 200000.
  return ovra::RunTvlBridge<IVdecWrapper>(kChannelLines, {}, OVRA_CALL_SITE, [&](IVdecWrapper& vdec) {
    return vdec.ko_mpi_jpegd_create_chn_for_tvl(chn, attr);
  });
}

KO_API int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) {
  OVRA_TLOGD_T("OVRA", "start %s", __func__);
  return ovra::RunTvlBridge<IVdecWrapper>(kChannelLines, {}, OVRA_CALL_SITE, [&](IVdecWrapper& vdec) {
    return vdec.ko_mpi_jpegd_destroy_chn_for_tvl(chn);
  });
}

KO_API int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                  ko_img_info* img_info, int32_t* components) {
  // Written ahead of the argument check, so a refused call leaves this line too.
  OVRA_TLOGD_T("OVRA", "start %s", __func__);
  // The component count is optional and passed on as it is.
  return ovra::RunTvlBridge<IVdecWrapper>(kImageInfoLines, {stream, img_info}, OVRA_CALL_SITE, [&](IVdecWrapper& vdec) {
    return vdec.ko_mpi_ovra_get_image_info_for_tvl(type, stream, img_info, components);
  });
}

// Either pointer being null gives the same error line, which does not tell which one it was.
KO_API int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                    ko_pic_info* out_pic_info) {
  OVRA_TLOGD_T("OVRA", "start %s", __func__);
  return ovra::RunTvlBridge<IVdecWrapper>(
      kPicBufSizeLines, {stream, out_pic_info}, OVRA_CALL_SITE,
      [&](IVdecWrapper& vdec) { return vdec.ko_mpi_ovra_get_pic_buf_size_for_tvl(type, stream, out_pic_info); });
}

// The void stream is required here along with the two typed pointers; the channel number is left
// to the decode interface.
KO_API int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* img_stream,
                                           ko_pic_info* out_pic_info, void* stream) {
  return ovra::RunTvlBridge<IVdecWrapper>(
      kDecodeLines, {img_stream, out_pic_info, stream}, OVRA_CALL_SITE,
      [&](IVdecWrapper& vdec) { return vdec.ko_mpi_jpegd_decode_for_tvl(chn, img_stream, out_pic_info, stream); });
}
