// Test build of the on-device adapter library "libmpi_ovra_adapter.so": every
// function that the media library's on-device wrappers look up. Each function
// records its arguments as a call of its own name on the simulated machine
// (integers, enumerations and addresses widened to 64 bits, doubles as their
// bit patterns, records passed by value as bytes) and answers the status that
// a test arms with taven_sim::FailCalls on that name, 0 otherwise.
//
// Variants, chosen when it is compiled:
//   ADAPTER_WITH_SET_DEVICE  exports KoMpiSysSetDeviceId
//   ADAPTER_LACKS_ONE        leaves out one function per wrapper:
//                            KoMpiVdecGetFd, KoMpiPngdGetImageData,
//                            KoMpiVencSetRoiAttr, KoMpiSetChnWorkspace,
//                            KoMpiSysGetChipType, ko_mpi_rgn_update_canvas
//   ADAPTER_LINKED           built against libtvl_ovra_media, as an adapter
//                            that calls back into the media library would
//                            be, and without
//                            ko_mpi_vdec_set_jpegd_precision_mode: the
//                            library's own exports of that name and of the
//                            region functions left out are then reachable
//                            through this library's handle
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ko_common.h"
#include "ko_mpi_region.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "ko_mpi_vpc.h"
#include "taven/mpi_ovra_adapter.h"
#include "taven_sim/internal.h"

// C linkage keeps the exported symbol equal to the name in the source, so a lookup by plain string
// finds it and __func__ inside the function gives that same string. Default visibility keeps the
// symbol exported even in a build with hidden visibility. C symbols carry no parameter types, so a
// lookup cannot notice a signature that differs from the caller's function pointer type.
#define ADAPTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ovra;

// The static type of the argument picks the branch at compile time. Scalars and pointers append
// one entry to call.args. A record passed by value appends to call.bytes and leaves no entry in
// args, so the arguments after it move down by one index. Array parameters have already decayed to
// pointers in the exported function and take the pointer branch.
template <typename T>
void Add(taven_sim::Call& call, const T& value) {
  if constexpr (std::is_pointer_v<T>) {
    // The pointer's own value is kept and the target is not read, so null, output and array
    // pointers can all be passed. A test that cares about the pointed-to contents has to inspect
    // its own memory.
    call.args.push_back(static_cast<int64_t>(reinterpret_cast<intptr_t>(value)));
  } else if constexpr (std::is_floating_point_v<T>) {
    // Copying the bits keeps the exact value, where a cast to an integer would cut 0.5 to 0. A
    // test compares bit patterns: 0.5 is stored as 0x3FE0000000000000, and 0.0 and -0.0 differ.
    int64_t bits = 0;
    // The assertion depends on T, so it fires only when this branch is instantiated. A float
    // parameter stops the build here instead of being copied with the wrong size.
    static_assert(sizeof(T) == sizeof(bits), "doubles only");
    std::memcpy(&bits, &value, sizeof(bits));
    call.args.push_back(bits);
  } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
    // Widening follows the signedness of the source type: an int32_t of -1 stays -1, while a
    // uint32_t of 0xFFFFFFFF becomes 4294967295. A uint64_t above the int64_t maximum shows up as
    // a negative number.
    call.args.push_back(static_cast<int64_t>(value));
  } else {
    // The whole object representation is appended, including any padding, with no length or
    // separator. With several records in one call, a reader needs their sizes and order to split
    // the bytes. Such types have to be trivially copyable for the bytes to be usable as a record
    // again.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    call.bytes.insert(call.bytes.end(), bytes, bytes + sizeof(T));
  }
}

// Records the call and answers the armed status (0 when none is armed).
template <typename R, typename... A>
R Answer(const char* function, const A&... args) {
  // Recording and the hook are independent: with recording off no Call is built, yet the hook
  // below is still entered. Recording comes first, so a call that then answers a failure is in the
  // log as well.
  if (taven_sim::CallRecording()) {
    taven_sim::Call call;
    call.function = function;
    (Add(call, args), ...);
    // The fold over the comma operator runs left to right, so args follows the order in which the
    // exported function lists its arguments. The call is handed over after the last one is added.
    // An empty pack is valid and records a call with just its name.
    taven_sim::RecordCall(call);
  }
  // The status counts only when Enter returns true; otherwise the answer is 0 whatever was written
  // here. The cast to R makes an armed -1 arrive as 4294967295 in the functions that return
  // uint32_t.
  int status = 0;
  if (taven_sim::GetHook(function).Enter(&status)) return static_cast<R>(status);
  return 0;
}

// This has to be a macro because __func__ must expand inside the exported function; in a helper
// function it would name the helper. It contains the return, so nothing after it in the same path
// runs. It needs at least one argument, since an empty list would leave a trailing comma in the
// call.
#define I32(...) return Answer<int32_t>(__func__, __VA_ARGS__)
// The same form for functions whose result is unsigned, whether that result is a status or a size.
#define U32(...) return Answer<uint32_t>(__func__, __VA_ARGS__)

}  // namespace

#ifdef ADAPTER_WITH_SET_DEVICE
// Written without the macros because the result type is plain int. In builds without the define
// the symbol does not exist, which lets a test exercise a failed lookup of this name.
ADAPTER_EXPORT int KoMpiSysSetDeviceId(uint32_t deviceId) { return Answer<int>(__func__, deviceId); }
#endif

// Decode.
ADAPTER_EXPORT uint32_t VdecGetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                             koPIXEL_FORMAT_E format, koDATA_BITWIDTH_E bitWidth, uint32_t param) {
  // No size is computed from the arguments. The answer is 0 unless the hook supplies a status,
  // which the caller then receives as the size.
  U32(type, width, height, format, bitWidth, param);
}
ADAPTER_EXPORT uint32_t VdecGetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) {
  U32(type, width, height);
}
// The one pointed-to record kept as bytes: the C API hands over the legacy
// record that it converted from the public one.
ADAPTER_EXPORT int32_t KoMpiVdecCreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  // The early return keeps *attr from being evaluated for a null pointer. Such a call is recorded
  // with two args (the channel and a null address) and no bytes, which tells it apart from a call
  // with a record.
  if (attr == nullptr) I32(chn, attr);
  // Two args as well, plus sizeof(koVDEC_CHN_ATTR_S) bytes. The contents are copied during the
  // call, so the caller may reuse or destroy its record afterwards.
  I32(chn, attr, *attr);
}
ADAPTER_EXPORT int32_t KoMpiVdecDestroyChn(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVdecSetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) { I32(chn, attr); }
// As in the other getters here, the output record is not written, even when the answer is 0. A
// caller sees whatever it put there before the call.
ADAPTER_EXPORT int32_t KoMpiVdecGetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) { I32(chn, attr); }
ADAPTER_EXPORT int32_t KoMpiVdecSetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVdecGetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* p) { I32(chn, p); }
// No channel state is kept in this library: starting a channel that was never created, or was
// already destroyed, answers like any other call. Tests check order from the recorded sequence.
ADAPTER_EXPORT int32_t KoMpiVdecStartRecvStream(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVdecStopRecvStream(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVdecQueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) { I32(chn, status); }
ADAPTER_EXPORT int32_t KoMpiVdecResetChn(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVdecSetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVdecGetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVdecSendStream(int32_t chn, const koVDEC_STREAM_S* stream, const koVDEC_PIC_INFO_S* pic,
                                           int32_t ms) {
  I32(chn, stream, pic, ms);
}
// Returns at once; ms is recorded, not waited for. The frame comes before the stream here, whereas
// the send above puts the stream at args[1].
ADAPTER_EXPORT int32_t KoMpiVdecGetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                                         int32_t ms) {
  I32(chn, frame, stream, ms);
}
ADAPTER_EXPORT int32_t KoMpiVdecReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) { I32(chn, frame); }
#ifndef ADAPTER_LACKS_ONE
ADAPTER_EXPORT int32_t KoMpiVdecGetFd(int32_t chn) { I32(chn); }
#endif
ADAPTER_EXPORT int32_t KoMpiVdecCloseFd(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiOvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream, koIMG_INFO_S* info) {
  I32(type, stream, info);
}
#ifndef ADAPTER_LINKED
// On ELF systems dlsym on a handle searches the library itself before its dependencies. While this
// definition is present, a lookup through the handle therefore ends here and does not reach a
// function of the same name in a linked library.
ADAPTER_EXPORT int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  I32(chn, mode);
}
#endif
ADAPTER_EXPORT int32_t KoMpiVdecSetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) { I32(chn, mode); }
// The recorded entry is the address of the caller's variable, while the setter above records the
// mode's number at the same index.
ADAPTER_EXPORT int32_t KoMpiVdecGetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) { I32(chn, mode); }

// PNG decode.
ADAPTER_EXPORT uint32_t KoMpiPngdCreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) { U32(chn, attr); }
ADAPTER_EXPORT uint32_t KoMpiPngdDestroyChn(int32_t chn) { U32(chn); }
ADAPTER_EXPORT uint32_t KoMpiPngdSendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* pic,
                                            int32_t ms) {
  U32(chn, stream, pic, ms);
}
#ifndef ADAPTER_LACKS_ONE
// Picture and stream are swapped compared with KoMpiPngdSendStream: the picture is args[1] here
// and args[2] there.
ADAPTER_EXPORT uint32_t KoMpiPngdGetImageData(int32_t chn, koPIC_INFO_S* pic, koIMAGE_STREAM_S* stream, int32_t ms) {
  U32(chn, pic, stream, ms);
}
#endif
ADAPTER_EXPORT uint32_t KoMpiPngGetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* info) { U32(stream, info); }

// Encode.
ADAPTER_EXPORT int32_t KoMpiVencCreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) { I32(chn, attr); }
ADAPTER_EXPORT int32_t KoMpiVencDestroyChn(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVencStartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencStopRecvFrame(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVencQueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) { I32(chn, status); }
// The stream record is not filled in. Its address is recorded, so a test can check that the same
// record comes back in KoMpiVencReleaseStream.
ADAPTER_EXPORT int32_t KoMpiVencGetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t ms) { I32(chn, stream, ms); }
ADAPTER_EXPORT int32_t KoMpiVencReleaseStream(int32_t chn, koVENC_STREAM_S* stream) { I32(chn, stream); }
ADAPTER_EXPORT int32_t KoMpiVencSendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t ms) {
  I32(chn, frame, ms);
}
ADAPTER_EXPORT int32_t KoMpiVencSendJpegeFrameV2(int32_t chn, const koVIDEO_FRAME_INFO_S* frame,
                                                 const koIMAGE_STREAM_S* stream, int32_t ms) {
  I32(chn, frame, stream, ms);
}
ADAPTER_EXPORT int32_t KoMpiVencRequestIDR(int32_t chn, KO_BOOL instant) { I32(chn, instant); }
// Takes no channel, so args[0] is the record's address and the call has a single entry.
ADAPTER_EXPORT int32_t KoMpiVencSetModParam(const koVENC_MODPARAM_S* p) { I32(p); }
ADAPTER_EXPORT int32_t KoMpiVencGetModParam(koVENC_MODPARAM_S* p) { I32(p); }
ADAPTER_EXPORT int32_t KoMpiVencGetFd(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVencCloseFd(int32_t chn) { I32(chn); }
ADAPTER_EXPORT int32_t KoMpiVencSetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetChnParam(int32_t chn, ko_venc_chn_param* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencCompactJpegTables(int32_t chn, uint32_t type, KO_BOOL enable) {
  I32(chn, type, enable);
}
ADAPTER_EXPORT int32_t KoMpiVencSetSceneMode(int32_t chn, koVENC_SCENE_MODE_E mode) { I32(chn, mode); }
ADAPTER_EXPORT int32_t KoMpiVencSetRcParam(int32_t chn, const koVENC_RC_PARAM_S* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetRcParam(int32_t chn, koVENC_RC_PARAM_S* p) { I32(chn, p); }
#ifndef ADAPTER_LACKS_ONE
ADAPTER_EXPORT int32_t KoMpiVencSetRoiAttr(int32_t chn, const ko_venc_roi_attr* p) { I32(chn, p); }
#endif
// The index sits between channel and record, which puts the record's address at args[2]; in the
// setter it is args[1].
ADAPTER_EXPORT int32_t KoMpiVencGetRoiAttr(int32_t chn, uint32_t index, ko_venc_roi_attr* p) { I32(chn, index, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetRefParam(int32_t chn, const ko_venc_ref_param* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetRefParam(int32_t chn, ko_venc_ref_param* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetSceneMode(int32_t chn, ko_venc_scene_mode* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetH264Vui(int32_t chn, const ko_venc_h264_vui* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetH264Vui(int32_t chn, ko_venc_h264_vui* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetH265Vui(int32_t chn, const ko_venc_h265_vui* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetH265Vui(int32_t chn, ko_venc_h265_vui* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetCuPred(int32_t chn, const ko_venc_cu_prediction* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetCuPred(int32_t chn, ko_venc_cu_prediction* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetIntraRefresh(int32_t chn, const ko_venc_intra_refresh* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetIntraRefresh(int32_t chn, ko_venc_intra_refresh* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencSetChnAttr(int32_t chn, const ko_venc_chn_attr* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVencGetChnAttr(int32_t chn, ko_venc_chn_attr* p) { I32(chn, p); }

// Vision.
ADAPTER_EXPORT int32_t KoMpiVpcCreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) { I32(chn, attr); }
ADAPTER_EXPORT int32_t KoMpiVpcDestroyChn(int32_t chn) { I32(chn); }
// The channel parameter is an output pointer here: args[0] holds an address, not a channel number,
// and no number is written through it. A caller that goes on to use the channel works with the
// value it had set beforehand.
ADAPTER_EXPORT int32_t KoMpiVpcSysCreateChn(int32_t* chn, const koVPC_CHN_ATTR_S* attr) { I32(chn, attr); }
ADAPTER_EXPORT int32_t KoMpiVpcResize(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst, double fx, double fy,
                                      uint32_t interpolation, uint32_t* taskId, int32_t ms) {
  // Eight entries in parameter order, with the bit patterns of fx and fy at args[3] and args[4].
  I32(chn, src, dst, fx, fy, interpolation, taskId, ms);
}
// The regions are recorded as the array's address and the count; no element is read, whatever the
// count says. Nothing is written to taskId, so the caller keeps its earlier value.
ADAPTER_EXPORT int32_t KoMpiVpcCrop(int32_t chn, const koVPC_PIC_INFO* src, const koVPC_CROP_INFO* crop, uint32_t count,
                                    uint32_t* taskId, int32_t ms) {
  I32(chn, src, crop, count, taskId, ms);
}
// Same layout as KoMpiVpcCrop: regions at args[2], count at args[3], taskId at args[4], ms at
// args[5]. The recorded function name is what tells the calls of this family apart.
ADAPTER_EXPORT int32_t KoMpiVpcCropResize(int32_t chn, const koVPC_PIC_INFO* src, const koVPC_CROP_RESIZE_REGION* r,
                                          uint32_t count, uint32_t* taskId, int32_t ms) {
  I32(chn, src, r, count, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcCropResizePaste(int32_t chn, const koVPC_PIC_INFO* src,
                                               const koVPC_CROP_RESIZE_PASTE_REGION* r, uint32_t count,
                                               uint32_t* taskId, int32_t ms) {
  I32(chn, src, r, count, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcCropResizeResizePaste(int32_t chn, const koVPC_PIC_INFO* src,
                                                     const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION* r, uint32_t count,
                                                     uint32_t* taskId, int32_t ms) {
  I32(chn, src, r, count, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcConvertColor(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst,
                                            uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, taskId, ms);
}
// The extra conf argument moves taskId to args[4] and ms to args[5], one further than in
// KoMpiVpcConvertColor.
ADAPTER_EXPORT int32_t KoMpiVpcConvertColorV2(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst,
                                              VPC_CSC_CONF* conf, uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, conf, taskId, ms);
}
// taskId is a plain number here, not an address. It is not checked against earlier calls, and the
// answer comes without waiting.
ADAPTER_EXPORT int32_t KoMpiVpcGetProcessResult(int32_t chn, uint32_t taskId, int32_t ms) { I32(chn, taskId, ms); }
ADAPTER_EXPORT int32_t KoMpiVpcCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* src,
                                                    const koVPC_CROP_RESIZE_BORDER_REGION* r, uint32_t count,
                                                    uint32_t* taskId, int32_t ms) {
  I32(chn, src, r, count, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst,
                                                   uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, taskId, ms);
}
// The border record is passed by value and goes to call.bytes. Six parameters therefore give five
// args: chn, src, dst, taskId at args[3] and ms at args[4].
ADAPTER_EXPORT int32_t KoMpiVpcCopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst,
                                              koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, border, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcCalcHist(int32_t chn, const koVPC_PIC_INFO* src, VPC_HISTOGRAM_CONFIG_S* hist,
                                        uint32_t* taskId, int32_t ms) {
  I32(chn, src, hist, taskId, ms);
}
// The filter decays to a pointer to rows of five int8_t, so its coefficients are not recorded.
// With the border in call.bytes, nine parameters give eight args: level, filter and divisor at
// args[3] to args[5], then taskId and ms.
ADAPTER_EXPORT int32_t KoMpiVpcPyrDown(int32_t chn, const koVPC_PIC_INFO* src, const koVPC_PIC_INFO* dst,
                                       uint32_t level, const int8_t filter[][5], uint16_t divisor,
                                       koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, level, filter, divisor, border, taskId, ms);
}
// src and regionCount are arrays, recorded as their addresses. A call with picCount 3 still has
// seven args, and neither the three picture pointers nor the three region counts are among them.
ADAPTER_EXPORT int32_t KoMpiVpcBatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* src[], uint32_t picCount,
                                                    const koVPC_CROP_RESIZE_PASTE_REGION* r,
                                                    const uint32_t regionCount[], uint32_t* taskId, int32_t ms) {
  I32(chn, src, picCount, r, regionCount, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcBatchCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* src[], uint32_t picCount,
                                                         const koVPC_CROP_RESIZE_BORDER_REGION* r,
                                                         const uint32_t regionCount[], uint32_t* taskId, int32_t ms) {
  I32(chn, src, picCount, r, regionCount, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcEqualizeHist(int32_t chn, const koVPC_PIC_INFO* src, koVPC_PIC_INFO* dst,
                                            const VPC_LUT_REMAP* lut, uint32_t* taskId, int32_t ms) {
  I32(chn, src, dst, lut, taskId, ms);
}
ADAPTER_EXPORT int32_t KoMpiVpcSetRoundviewStitchParam(int32_t chn, const KO_ROUNDVIEW_STITCH_PARA* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVpcGetRoundviewStitchParam(int32_t chn, KO_ROUNDVIEW_STITCH_PARA* p) { I32(chn, p); }
ADAPTER_EXPORT int32_t KoMpiVpcRoundviewStitching(int32_t chn, KO_ROUNDVIEW_STITCH_PIC_PARA* p, uint32_t* taskId,
                                                  int32_t ms) {
  I32(chn, p, taskId, ms);
}
#ifndef ADAPTER_LACKS_ONE
ADAPTER_EXPORT int32_t KoMpiSetChnWorkspace(int32_t chn, KO_VPC_WORKSPACE_PARAM* p, uint32_t count) {
  I32(chn, p, count);
}
#endif
// No channel comes first, so args[0] is the width. The size is not written: a caller that
// allocates from it uses its own initial value, even after an answer of 0.
ADAPTER_EXPORT int32_t KoMpiVpcGetLutMemSize(uint32_t width, uint32_t height, uint32_t* size) {
  I32(width, height, size);
}
ADAPTER_EXPORT int32_t KoMpiVpcGetAffineLut(ko_point_pair_info* pairs, uint32_t option, ko_remap_lut* lut) {
  I32(pairs, option, lut);
}
ADAPTER_EXPORT int32_t KoMpiVpcGetPerspectiveLut(ko_point_pair_info* pairs, uint32_t option, ko_remap_lut* lut) {
  I32(pairs, option, lut);
}
ADAPTER_EXPORT int32_t KoMpiVpcGetRemapLut(KO_MAP_PARAM* map, KO_REMAP_LUT* lut) { I32(map, lut); }
ADAPTER_EXPORT int32_t KoMpiVpcLutRemap(int32_t chn, ko_warp_transform_param* warp, ko_remap_lut* lut, uint32_t* taskId,
                                        int32_t ms) {
  I32(chn, warp, lut, taskId, ms);
}

// System.
ADAPTER_EXPORT int32_t KoMpiSysInit() { return Answer<int32_t>(__func__); }
// Calls Answer directly because I32 cannot be used without arguments. The recorded call has empty
// args and bytes.
ADAPTER_EXPORT int32_t KoMpiSysExit() { return Answer<int32_t>(__func__); }
// Allocates nothing. devPtr is recorded as the address of the caller's pointer, and that pointer
// keeps its earlier value even when the answer is 0.
ADAPTER_EXPORT int32_t KoMpiOvraMalloc(uint32_t devId, void** devPtr, uint64_t size) { I32(devId, devPtr, size); }
// Records the pointer's value and releases nothing, so here args[0] is the memory address itself,
// not the address of a variable holding it as in KoMpiOvraMalloc.
ADAPTER_EXPORT int32_t KoMpiOvraFree(void* devPtr) { I32(devPtr); }
ADAPTER_EXPORT int32_t KoMpiSysCreateEpoll(int32_t size, int32_t* fd) { I32(size, fd); }
ADAPTER_EXPORT int32_t KoMpiSysCtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) {
  I32(epollFd, op, fd, event);
}
// Does not block, whatever timeoutMs is, and writes neither events nor count. A caller that loops
// over count relies on the value it had set before the call.
ADAPTER_EXPORT int32_t KoMpiSysWaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                         int32_t timeoutMs, int32_t* count) {
  I32(epollFd, events, maxEvents, timeoutMs, count);
}
ADAPTER_EXPORT int32_t KoMpiSysCloseEpoll(int32_t epollFd) { I32(epollFd); }
ADAPTER_EXPORT int32_t KoMpiSysSetChnCscMatrix(koMOD_ID_E mod, int32_t chn, koCSC_MATRIX_E matrix,
                                               koCSC_COEFFICIENT_S* coefficient) {
  I32(mod, chn, matrix, coefficient);
}
// The matrix is an output pointer here and is recorded as an address; in the setter args[2] is the
// enumeration's number.
ADAPTER_EXPORT int32_t KoMpiSysGetChnCscMatrix(koMOD_ID_E mod, int32_t chn, koCSC_MATRIX_E* matrix,
                                               koCSC_COEFFICIENT_S* coefficient) {
  I32(mod, chn, matrix, coefficient);
}
#ifndef ADAPTER_LACKS_ONE
ADAPTER_EXPORT int32_t KoMpiSysGetChipType(uint32_t* chipType) { I32(chipType); }
#endif
// No binding is remembered. Binding and unbinding record the same two addresses, source first, so
// a test pairs them by function name and by comparing those addresses.
ADAPTER_EXPORT int32_t KoMpiSysBind(const ko_mpp_chn* src, const ko_mpp_chn* dst) { I32(src, dst); }
ADAPTER_EXPORT int32_t KoMpiSysUnBind(const ko_mpp_chn* src, const ko_mpp_chn* dst) { I32(src, dst); }

// Overlay regions, under the names of the media library's own region API.
ADAPTER_EXPORT int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) { I32(handle, attr); }
ADAPTER_EXPORT int32_t ko_mpi_rgn_destroy(uint32_t handle) { I32(handle); }
// Unlike the channel functions above, the first entry is the region handle and the channel is a
// pointer to a record, so its fields do not appear in the recorded call.
ADAPTER_EXPORT int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* attr) {
  I32(handle, chn, attr);
}
ADAPTER_EXPORT int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) { I32(handle, chn); }
ADAPTER_EXPORT int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn,
                                                   const ko_rgn_chn_attr* attr) {
  I32(handle, chn, attr);
}
ADAPTER_EXPORT int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn, ko_rgn_chn_attr* attr) {
  I32(handle, chn, attr);
}
// The canvas record stays as the caller left it, so any address or size read from it afterwards is
// the caller's own initial value.
ADAPTER_EXPORT int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* info) { I32(handle, info); }
#ifndef ADAPTER_LACKS_ONE
ADAPTER_EXPORT int32_t ko_mpi_rgn_update_canvas(uint32_t handle) { I32(handle); }
#endif
