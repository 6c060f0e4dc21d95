// Video and JPEG encode C API.
//
// Each export asks the encode interface anew and calls one operation. An
// export with both a lower-case and a legacy operation calls the lower-case
// one on chip types 5, 7 and 8 and the legacy one elsewhere, converting its
// records (ovra_venc_convert.h) and writing results back on success only; a
// missing interface is an internal error ("EN9999"). An export with only a
// lower-case operation calls it on every chip type; a missing interface is
// then a quiet null-pointer answer. Channel numbers and record contents are
// the implementation's to check; results come back unchanged.
//
// Thread-safe; no state.
#include <cstring>

#include "api/ovra_export_frame.h"
#include "interfaces/ovra_venc_convert.h"
#include "ko_mpi_venc.h"

namespace {

using ovra::IVencWrapper;
using ovra::NullInterface;

// An export with a legacy operation.
template <typename Body>
int32_t Venc(const ovra::log::CallSite& site, std::initializer_list<ovra::NamedArg> args, Body&& body) noexcept {
  // Bodies passed here dereference their listed arguments without a test of their own, so each
  // pointer a body reads must be named in args for RunExport to refuse when null. An empty list
  // means there is nothing to test, or that a null pointer goes on to the operation.
  return ovra::RunExport<IVencWrapper>(site, NullInterface::kInternal, args, body);
}

// An export with only a lower-case operation.
template <typename Body>
int32_t VencNewOnly(const ovra::log::CallSite& site, std::initializer_list<ovra::NamedArg> args, Body&& body) noexcept {
  // Differs from Venc in the NullInterface value alone. Bodies passed here make no NewStyle test,
  // so the same operation is called whatever the chip type.
  return ovra::RunExport<IVencWrapper>(site, NullInterface::kQuiet, args, body);
}

// A lower-case-only getter that tests the interface and its out argument in
// one step, with one line for either and no report.
template <typename Body>
int32_t VencCombined(const ovra::log::CallSite& site, const void* out, const char* text, Body&& body) noexcept {
  // The return type is spelled out because the lambda has two return statements, and without it
  // both would have to deduce the same type.
  return ovra::GuardExport(ovra::kVencFrame, site, [&]() -> int32_t {
    // Fetched on each call and not kept, so no pointer outlives the export that asked for it.
    IVencWrapper* wrapper = ovra::ModuleOf<IVencWrapper>::Get(ovra::ExportWrapperManager());
    // Both tests share one text and one answer, so a caller can't tell a missing interface from a
    // null out argument. Past this line the body may use the wrapper and write through its out
    // pointer without testing again.
    if (wrapper == nullptr || out == nullptr) return ovra::AnswerCombinedNull(ovra::kVencFrame, text, site);
    return body(*wrapper);
  });
}

// The single switch between the two operation families. It is asked inside each Venc body, after
// the interface has been obtained, and nothing is remembered between calls.
bool NewStyle() noexcept { return ovra::UsesNewStyleOperations(); }

// For bodies that find a null pointer inside a record, which the args list can't reach. The cast
// also keeps the return type at int32_t, as those lambdas deduce their type from several returns
// that must agree.
int32_t NullArgument() { return static_cast<int32_t>(ovra::kVencFrame.nullArgument); }

}  // namespace

// ---------------------------------------------------------------------------
// Channel control.

KO_EXTERN_C KO_API int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr) {
  return Venc(OVRA_CALL_SITE, {{attr, "attr"}}, [&](IVencWrapper& w) {
    // The third argument is the stream out pointer that ko_mpi_jpege_sys_create_stream_chn fills
    // in. A plain create has none, so it passes null.
    if (NewStyle()) return w.ko_mpi_venc_create_chn(chn, attr, nullptr);
    ovra::koVENC_CHN_ATTR_S internal;
    // The local starts without an initialiser, so the conversion has to set each field the legacy
    // operation reads. A field added to the legacy record needs a matching line there.
    ovra::VencChnAttrToInternal(*attr, internal);
    // The record lives on this lambda's stack, so the pointer is good for the length of the call
    // and no longer.
    return w.KO_MPI_VENC_CreateChn(chn, &internal);
  });
}

// Same operation as ko_mpi_venc_create_chn, with the caller's stream pointer handed on. stream is
// left out of the args list, so a null one reaches the operation, just as the plain create sends
// it. Like the other two ko_mpi_jpege_ exports, it carries no KO_EXTERN_C.
KO_API int32_t ko_mpi_jpege_sys_create_stream_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) {
  return VencNewOnly(OVRA_CALL_SITE, {{attr, "attr"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_create_chn(chn, attr, stream); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_destroy_chn(int32_t chn) {
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    // For example, chip type 7 takes the first call and chip type 6 the second. The operation's
    // answer is returned as it is on both paths.
    return NewStyle() ? w.ko_mpi_venc_destroy_chn(chn) : w.KO_MPI_VENC_DestroyChn(chn);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recv_param) {
  // recv_param is not in the args list, so a null pointer is passed to the operation and not
  // refused here.
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    // The legacy path views the caller's record through the legacy type without copying it. The
    // two records must therefore keep the same layout, and a field moved in one of them would be
    // misread with no compile error.
    return NewStyle()
               ? w.ko_mpi_venc_start_chn(chn, recv_param)
               : w.KO_MPI_VENC_StartRecvFrame(chn, reinterpret_cast<const ovra::koVENC_RECV_PIC_PARAM_S*>(recv_param));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_stop_chn(int32_t chn) {
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    return NewStyle() ? w.ko_mpi_venc_stop_chn(chn) : w.KO_MPI_VENC_StopRecvFrame(chn);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_request_idr(int32_t chn, ko_bool instant) {
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    // ko_bool and KO_BOOL are separate types, so the legacy call needs the cast, which carries the
    // value over.
    return NewStyle() ? w.ko_mpi_venc_request_idr(chn, instant)
                      : w.KO_MPI_VENC_RequestIDR(chn, static_cast<ovra::KO_BOOL>(instant));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_fd(int32_t chn) {
  // There is no out argument: what the operation answers and the error for a missing interface
  // share the one return value.
  return Venc(OVRA_CALL_SITE, {},
              [&](IVencWrapper& w) { return NewStyle() ? w.ko_mpi_venc_get_fd(chn) : w.KO_MPI_VENC_GetFd(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_close_fd(int32_t chn) {
  return Venc(OVRA_CALL_SITE, {},
              [&](IVencWrapper& w) { return NewStyle() ? w.ko_mpi_venc_close_fd(chn) : w.KO_MPI_VENC_CloseFd(chn); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t table_type, ko_bool enable) {
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    // table_type goes through as a plain number on both paths, so its meaning has to be the same
    // for both operations.
    return NewStyle() ? w.ko_mpi_venc_compact_jpeg_tables(chn, table_type, enable)
                      : w.KO_MPI_VENC_CompactJpegTables(chn, table_type, static_cast<ovra::KO_BOOL>(enable));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode scene_mode) {
  return Venc(OVRA_CALL_SITE, {}, [&](IVencWrapper& w) {
    // The cast keeps the number and not the name, so the public and legacy enumerations must give
    // each scene mode the same value.
    return NewStyle() ? w.ko_mpi_venc_set_scene_mode(chn, scene_mode)
                      : w.KO_MPI_VENC_SetSceneMode(chn, static_cast<ovra::koVENC_SCENE_MODE_E>(scene_mode));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* scene_mode) {
  // Unlike the setter, this has no legacy branch: on chip type 6, for instance, the mode is set
  // through the legacy operation and read through the lower-case one.
  return VencCombined(OVRA_CALL_SITE, scene_mode, "venc wrapper or scene_mode is null",
                      [&](IVencWrapper& w) { return w.ko_mpi_venc_get_scene_mode(chn, scene_mode); });
}

KO_API int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) {
  return VencNewOnly(OVRA_CALL_SITE, {},
                     [&](IVencWrapper& w) { return w.ko_mpi_jpege_set_perf_interval(chn, interval); });
}

// ---------------------------------------------------------------------------
// Status, streams and frames.

KO_EXTERN_C KO_API int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) {
  return Venc(OVRA_CALL_SITE, {{status, "status"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_query_status(chn, status);
    // Zeroed first, so a field the operation leaves unwritten reaches the caller as zero and not
    // as stack contents.
    ovra::koVENC_CHN_STATUS_S internal{};
    const int32_t result = w.KO_MPI_VENC_QueryStatus(chn, &internal);
    // On failure the caller's record keeps what it held before the call.
    if (result == 0) ovra::VencChnStatusToPublic(internal, *status);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milli_sec) {
  // Taken once outside the lambda because two refusals need it: the one for stream in Venc and the
  // one for stream->pack in the body. Both then report the same place.
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Venc(site, {{stream, "stream"}}, [&](IVencWrapper& w) {
    // Reading stream->pack relies on stream itself having been refused earlier when null. The test
    // stands before the chip branch, so it holds for both paths.
    if (ovra::RefuseNullArgument({{stream->pack, "stream->pack"}}, site)) return NullArgument();
    if (NewStyle()) return w.ko_mpi_venc_get_stream(chn, stream, milli_sec);
    ovra::koVENC_STREAM_S internal;
    // The caller's record is input as well as output: it is converted before the fetch, so that
    // the legacy operation receives the pack pointer supplied by the caller.
    ovra::VencStreamToInternal(*stream, internal);
    const int32_t result = w.KO_MPI_VENC_GetStream(chn, &internal, milli_sec);
    if (result != 0) return result;
    // The way back needs the channel's payload type, which the legacy record is not asked for: the
    // wrapper supplies it by channel number. This runs after a successful fetch, and a failed one
    // has already returned with *stream untouched.
    ovra::VencStreamToPublic(internal, static_cast<uint32_t>(w.VencWrapperGetPayloadType(chn)), *stream);
    return 0;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return Venc(site, {{stream, "stream"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_release_stream(chn, stream);
    // Here the pack test follows the chip branch, so it covers the legacy path alone. On chip
    // types 5, 7 and 8 a null pack goes on to the implementation, whereas ko_mpi_venc_get_stream
    // refuses it on every type.
    if (ovra::RefuseNullArgument({{stream->pack, "stream->pack"}}, site)) return NullArgument();
    ovra::koVENC_STREAM_S internal;
    ovra::VencStreamToInternal(*stream, internal);
    // Nothing is converted back, so on this path the caller's stream record is left as it was.
    return w.KO_MPI_VENC_ReleaseStream(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milli_sec) {
  return Venc(OVRA_CALL_SITE, {{frame, "frame"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_send_frame(chn, frame, milli_sec);
    ovra::koVIDEO_FRAME_INFO_S internal;
    // ko_mpi_venc_send_jpege_frame uses the same conversion, so a change to it affects both ways
    // of sending a frame.
    ovra::VencFrameToInternal(*frame, internal);
    return w.KO_MPI_VENC_SendFrame(chn, &internal, milli_sec);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                                        const ko_img_stream* jpege_stream, int32_t milli_sec) {
  return Venc(OVRA_CALL_SITE, {{frame, "frame"}, {jpege_stream, "jpege_stream"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_send_jpege_frame(chn, frame, jpege_stream, milli_sec);
    ovra::koVIDEO_FRAME_INFO_S internal;
    ovra::VencFrameToInternal(*frame, internal);
    // The two records are treated differently: the frame is converted into a local, while the JPEG
    // stream is merely viewed through the legacy type and so depends on matching layouts.
    return w.KO_MPI_VENC_SendJpegeFrame(chn, &internal, reinterpret_cast<const ovra::koIMAGE_STREAM_S*>(jpege_stream),
                                        milli_sec);
  });
}

KO_API int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milli_sec) {
  return VencNewOnly(OVRA_CALL_SITE, {{pstFrame, "pstFrame"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_jpege_send_frame(chn, pstFrame, milli_sec); });
}

// ---------------------------------------------------------------------------
// Parameter records passed unchanged.

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* mod_param) {
  // This and its getter take no channel number, so the record is not tied to one channel.
  return Venc(OVRA_CALL_SITE, {{mod_param, "mod_param"}}, [&](IVencWrapper& w) {
    return NewStyle() ? w.ko_mpi_venc_set_mod_param(mod_param)
                      : w.KO_MPI_VENC_SetModParam(reinterpret_cast<const ovra::koVENC_MODPARAM_S*>(mod_param));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* mod_param) {
  return Venc(OVRA_CALL_SITE, {{mod_param, "mod_param"}}, [&](IVencWrapper& w) {
    // The legacy operation writes straight into the caller's record. With no local in between,
    // whatever it writes before failing stays visible to the caller, unlike in the getters that
    // convert.
    return NewStyle() ? w.ko_mpi_venc_get_mod_param(mod_param)
                      : w.KO_MPI_VENC_GetModParam(reinterpret_cast<ovra::koVENC_MODPARAM_S*>(mod_param));
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* chn_param) {
  // The legacy setter is reached by a cast, but ko_mpi_venc_get_chn_param calls the lower-case
  // operation on every chip type.
  return Venc(OVRA_CALL_SITE, {{chn_param, "chn_param"}}, [&](IVencWrapper& w) {
    return NewStyle() ? w.ko_mpi_venc_set_chn_param(chn, chn_param)
                      : w.KO_MPI_VENC_SetChnParam(chn, reinterpret_cast<const ovra::koVENC_CHN_PARAM_S*>(chn_param));
  });
}

// The legacy record is ten bytes longer than the public one: the legacy
// operations get a zeroed record holding the caller's tables, and a read
// gives back only the tables.
KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn,
                                                              const ko_venc_jpeg_huffman_param* jpeg_huffman_param) {
  return Venc(OVRA_CALL_SITE, {{jpeg_huffman_param, "jpeg_huffman_param"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_set_jpeg_huffman_param(chn, jpeg_huffman_param);
    ovra::koVENC_JPEG_HUFFMAN_PARAM_S internal{};
    // The length is that of the public record. Using sizeof(internal) would read ten bytes past
    // the end of the caller's.
    std::memcpy(&internal, jpeg_huffman_param, sizeof(*jpeg_huffman_param));
    return w.KO_MPI_VENC_SetJpegHuffmanParam(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn,
                                                              ko_venc_jpeg_huffman_param* jpeg_huffman_data) {
  return Venc(OVRA_CALL_SITE, {{jpeg_huffman_data, "jpeg_huffman_data"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_get_jpeg_huffman_param(chn, jpeg_huffman_data);
    ovra::koVENC_JPEG_HUFFMAN_PARAM_S internal{};
    // The caller's present tables go in before the read, so a table the operation doesn't write
    // comes back unchanged and not zeroed.
    std::memcpy(&internal, jpeg_huffman_data, sizeof(*jpeg_huffman_data));
    const int32_t result = w.KO_MPI_VENC_GetJpegHuffmanParam(chn, &internal);
    // Again the public size, since copying the whole legacy record would write ten bytes past the
    // caller's.
    if (result == 0) std::memcpy(jpeg_huffman_data, &internal, sizeof(*jpeg_huffman_data));
    return result;
  });
}

// ---------------------------------------------------------------------------
// Parameter records converted on the legacy path.

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpeg_param) {
  return Venc(OVRA_CALL_SITE, {{jpeg_param, "jpeg_param"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_set_jpeg_param(chn, jpeg_param);
    ovra::koVENC_JPEG_PARAM_S internal;
    ovra::VencJpegParamToInternal(*jpeg_param, internal);
    return w.KO_MPI_VENC_SetJpegParam(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpeg_param) {
  return Venc(OVRA_CALL_SITE, {{jpeg_param, "jpeg_param"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_get_jpeg_param(chn, jpeg_param);
    ovra::koVENC_JPEG_PARAM_S internal{};
    const int32_t result = w.KO_MPI_VENC_GetJpegParam(chn, &internal);
    // The setter's conversion in reverse. A field added to one direction needs adding to the
    // other, or a read followed by a write would lose it.
    if (result == 0) ovra::VencJpegParamToPublic(internal, *jpeg_param);
    return result;
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* rc_param) {
  return Venc(OVRA_CALL_SITE, {{rc_param, "rc_param"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_set_rc_param(chn, rc_param);
    // Sent even when the recorded mode selects no mode block.
    ovra::koVENC_RC_PARAM_S internal;
    // The public record doesn't tell the conversion which mode applies, so the mode is looked up
    // by channel. The cast keeps the bits: an answer of -1 would arrive as 4294967295.
    ovra::VencRcParamToInternal(*rc_param, static_cast<uint32_t>(w.VencWrapperGetRcMode(chn)), internal);
    return w.KO_MPI_VENC_SetRcParam(chn, &internal);
  });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* rc_param) {
  return Venc(OVRA_CALL_SITE, {{rc_param, "rc_param"}}, [&](IVencWrapper& w) {
    if (NewStyle()) return w.ko_mpi_venc_get_rc_param(chn, rc_param);
    ovra::koVENC_RC_PARAM_S internal{};
    const int32_t result = w.KO_MPI_VENC_GetRcParam(chn, &internal);
    // Leaving early skips both the mode lookup and the conversion, so *rc_param is unchanged after
    // a failure.
    if (result != 0) return result;
    // Uses the same mode source as the setter, so both directions choose the mode block by the
    // same rule.
    ovra::VencRcParamToPublic(internal, static_cast<uint32_t>(w.VencWrapperGetRcMode(chn)), *rc_param);
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Parameters with only a lower-case operation.

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roi_attr) {
  // The public record itself goes to the implementation, without conversion, on legacy chip types
  // too. The same holds for the exports below.
  return VencNewOnly(OVRA_CALL_SITE, {{roi_attr, "roi_attr"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_roi_attr(chn, roi_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roi_attr) {
  // index is passed on unchecked, so its range is for the operation to judge. The result is
  // written directly into the caller's record.
  return VencNewOnly(OVRA_CALL_SITE, {{roi_attr, "roi_attr"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_roi_attr(chn, index, roi_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* ref_param) {
  return VencNewOnly(OVRA_CALL_SITE, {{ref_param, "ref_param"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_ref_param(chn, ref_param); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* ref_param) {
  return VencNewOnly(OVRA_CALL_SITE, {{ref_param, "ref_param"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_ref_param(chn, ref_param); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264_vui) {
  return VencNewOnly(OVRA_CALL_SITE, {{h264_vui, "h264_vui"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_h264_vui(chn, h264_vui); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264_vui) {
  // This getter answers a null record and a missing interface alike, while
  // ko_mpi_venc_get_h265_vui goes through VencNewOnly and names its argument separately.
  return VencCombined(OVRA_CALL_SITE, h264_vui, "venc wrapper or h264_vui is null",
                      [&](IVencWrapper& w) { return w.ko_mpi_venc_get_h264_vui(chn, h264_vui); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265_vui) {
  return VencNewOnly(OVRA_CALL_SITE, {{h265_vui, "h265_vui"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_h265_vui(chn, h265_vui); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265_vui) {
  return VencNewOnly(OVRA_CALL_SITE, {{h265_vui, "h265_vui"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_h265_vui(chn, h265_vui); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cu_pred) {
  return VencNewOnly(OVRA_CALL_SITE, {{cu_pred, "cu_pred"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_cu_pred(chn, cu_pred); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cu_pred) {
  return VencNewOnly(OVRA_CALL_SITE, {{cu_pred, "cu_pred"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_cu_pred(chn, cu_pred); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intra_refresh) {
  return VencNewOnly(OVRA_CALL_SITE, {{intra_refresh, "intra_refresh"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_intra_refresh(chn, intra_refresh); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intra_refresh) {
  return VencNewOnly(OVRA_CALL_SITE, {{intra_refresh, "intra_refresh"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_intra_refresh(chn, intra_refresh); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chn_attr) {
  // Takes the same record type as ko_mpi_venc_create_chn, but with no legacy conversion.
  return VencNewOnly(OVRA_CALL_SITE, {{chn_attr, "chn_attr"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_set_chn_attr(chn, chn_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chn_attr) {
  return VencNewOnly(OVRA_CALL_SITE, {{chn_attr, "chn_attr"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_chn_attr(chn, chn_attr); });
}

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chn_param) {
  // Calls the lower-case operation even where ko_mpi_venc_set_chn_param would have used the legacy
  // one, so the two can go through different operation families.
  return VencNewOnly(OVRA_CALL_SITE, {{chn_param, "chn_param"}},
                     [&](IVencWrapper& w) { return w.ko_mpi_venc_get_chn_param(chn, chn_param); });
}
