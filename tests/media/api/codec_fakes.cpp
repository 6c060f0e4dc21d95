/*
 * Journalling fakes for the decode, encode, PNG and region interfaces, with the factory and
 * fixture that install them. An override notes its name, arguments and sometimes a record's bytes
 * through Note, which appends to one journal shared by all the fakes and returns the configured
 * result. Some getters then overwrite the caller's record with a known pattern or with configured
 * values. CodecApiTest resets journal and settings in SetUp; a test then picks a chip and a
 * family, which builds a manager and puts it behind the exports. Installing clears the journal
 * again, so it starts with the test's own calls.
 */
#include "codec_fakes.h"

#include <mutex>
#include <type_traits>

#include "base/PlatformInfo.h"
#include "not_supported_wrappers.h"
#include "taven_sim/sim.h"
#include "use_chip.h"

namespace ovra_test {
namespace {

using namespace ovra;

// Held while the journal is appended to, copied or cleared. The settings are handed out by
// reference without it, so they should be set before the calls that read them.
std::mutex g_journalMutex;
std::vector<FakeCall> g_journal;
// Besides the common result this holds the payload type, rate control mode and image information
// that single getters report.
FakeConfig g_settings;

inline int64_t ToArg(const void* pointer) { return AddressOf(pointer); }
// The restriction to integers and enumerations keeps pointers out of this overload. Without it a
// typed pointer would match the template better than const void*, and the cast to int64_t would
// not compile.
template <typename T, typename = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
int64_t ToArg(T value) {
  return static_cast<int64_t>(value);
}

// Arguments are stored in the order given. For example ko_mpi_vdec_set_perf_interval(3, 25) adds
// an entry with that name, the arguments {3, 25} and no bytes, then returns the configured result.
template <typename... Args>
int32_t Note(const char* name, std::vector<uint8_t> bytes, Args... args) {
  std::lock_guard<std::mutex> lock(g_journalMutex);
  g_journal.push_back(FakeCall{name, {ToArg(args)...}, std::move(bytes)});
  return g_settings.result;
}

// A null record yields no bytes instead of being dereferenced. The copy is made at the time of the
// call, so later changes to the caller's record do not reach the journal.
template <typename T>
std::vector<uint8_t> RecordOf(const T* record) {
  return record == nullptr ? std::vector<uint8_t>{} : BytesOf(*record);
}

// The whole record is replaced, pointers inside it included, so a caller that needs one of its
// pointers back has to save it first. The seed is the same for every record, and null is skipped.
template <typename T>
void Fill(T* record) {
  if (record != nullptr) *record = Patterned<T>(kFillSeed);
}

// Taking void* lets both record types through. Exactly sizeof(koIMG_INFO_S) bytes are written, so
// the target must be at least that large, and anything behind them keeps its old content.
void WriteImageInfo(void* imgInfo) {
  // The six words both image-information records share.
  if (imgInfo != nullptr) std::memcpy(imgInfo, &g_settings.imageInfo, sizeof(koIMG_INFO_S));
}

// Records and answers; the name is the operation's own.
#define FAKE_NOTE(...) Note(__func__, {}, ##__VA_ARGS__)
// These have to be macros: __func__ must expand inside the override, since a helper function would
// report its own name. The ## before __VA_ARGS__ drops the comma when no further arguments are
// given.
#define FAKE_NOTE_RECORD(record, ...) Note(__func__, RecordOf(record), ##__VA_ARGS__)

// A getter of a parameter record: notes the scalars and the record's address
// (last), then fills the record.
template <typename T, typename... Args>
int32_t FakeGet(const char* name, T* record, Args... args) {
  // Only the address is noted, not the bytes handed in. The fill happens whatever the result is,
  // so a configured failure still changes the caller's record.
  const int32_t result = Note(name, {}, args..., record);
  Fill(record);
  return result;
}

// Whether a pointer ends up as an address in the arguments or as a copy in the bytes differs by
// operation, so check the override before writing an expectation. ko_mpi_vdec_create_chn keeps the
// attribute's bytes but not its address, while ko_mpi_vdec_send_stream keeps addresses only.
class RecordingVdec : public IVdecWrapper {
 public:
  int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) override {
    return FAKE_NOTE_RECORD(attr, chn);
  }
  int32_t ko_mpi_vdec_destroy_chn(int32_t chn) override { return FAKE_NOTE(chn); }
  uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr) override {
    // The signed result is reinterpreted as unsigned, so a configured -1 comes back as 4294967295.
    return static_cast<uint32_t>(FAKE_NOTE(type, bufAttr));
  }
  int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream, const ko_vdec_pic_info* picInfo,
                                  int32_t milliSec) override {
    return FAKE_NOTE(chn, stream, picInfo, milliSec);
  }
  int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo, ko_vdec_supplement_info* supplement,
                                ko_vdec_stream* stream, int32_t milliSec) override {
    // None of the three outputs is written; even with result 0 the caller finds its records
    // unchanged.
    return FAKE_NOTE(chn, frameInfo, supplement, stream, milliSec);
  }
  int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) override {
    return FAKE_NOTE(chn, status);
  }
  int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                     ko_img_info* imgInfo) override {
    // Writing before noting makes no difference here, because the journal gets only the addresses
    // of the records.
    WriteImageInfo(imgInfo);
    return FAKE_NOTE(type, stream, imgInfo);
  }
  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override {
    return FAKE_NOTE(chn, mode);
  }
  int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) override { return FAKE_NOTE(chn, interval); }
  uint32_t VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height, koPIXEL_FORMAT_E pixelFormat,
                                 koDATA_BITWIDTH_E bitWidth, uint32_t bufParam) override {
    return static_cast<uint32_t>(FAKE_NOTE(type, width, height, pixelFormat, bitWidth, bufParam));
  }
  uint32_t VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) override {
    return static_cast<uint32_t>(FAKE_NOTE(type, width, height));
  }
  int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override {
    return FAKE_NOTE_RECORD(attr, chn);
  }
  int32_t KO_MPI_VDEC_DestroyChn(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override {
    return FAKE_NOTE_RECORD(attr, chn);
  }
  int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) override {
    // The note has to come before Fill: it keeps the bytes the export handed in, and in the
    // reverse order the journal would hold the pattern instead.
    const int32_t result = FAKE_NOTE_RECORD(attr, chn);
    Fill(attr);
    return result;
  }
  int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) override {
    // Unlike the channel attribute getter, this one leaves the caller's record alone and notes
    // only its address.
    return FAKE_NOTE(chn, param);
  }
  int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) override {
    const int32_t result = FAKE_NOTE_RECORD(status, chn);
    Fill(status);
    return result;
  }
  int32_t KO_MPI_VDEC_ResetChn(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) override {
    return FAKE_NOTE_RECORD(param, chn);
  }
  int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) override {
    const int32_t result = FAKE_NOTE_RECORD(param, chn);
    Fill(param);
    // Set after Fill, which would otherwise overwrite it, so that callers see the configured codec
    // type instead of a pattern value. Fill skips null silently, hence the separate check.
    if (param != nullptr) param->enType = static_cast<PAYLOAD_TYPE_E>(g_settings.payloadType);
    return result;
  }
  int32_t KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream, const koVDEC_PIC_INFO_S* picInfo,
                                 int32_t milliSec) override {
    // Only the stream's bytes are kept; the picture information is noted by address, between the
    // channel and the timeout.
    return FAKE_NOTE_RECORD(stream, chn, picInfo, milliSec);
  }
  int32_t KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                               int32_t milliSec) override {
    // The frame the export handed in, then the stream.
    std::vector<uint8_t> handed = RecordOf(frame);
    const std::vector<uint8_t> streamBytes = RecordOf(stream);
    // Both records share one byte vector: the stream's bytes begin right after the frame's, or at
    // index 0 when the frame is null. A null stream adds nothing.
    handed.insert(handed.end(), streamBytes.begin(), streamBytes.end());
    // Calls Note directly because the macro takes the bytes of a single record. Both fills must
    // stay below this point and below the copies above, which keep what was handed in.
    const int32_t result = Note(__func__, std::move(handed), chn, milliSec);
    Fill(frame);
    Fill(stream);
    return result;
  }
  int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) override {
    return FAKE_NOTE_RECORD(frame, chn);
  }
  int32_t KO_MPI_VDEC_GetFd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VDEC_CloseFd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream,
                                  koIMG_INFO_S* imgInfo) override {
    // The stream is kept as bytes and the output as an address, so the configured image
    // information written next does not show up in the journal.
    const int32_t result = Note(__func__, RecordOf(stream), type, imgInfo);
    WriteImageInfo(imgInfo);
    return result;
  }
  int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) override {
    return FAKE_NOTE(chn, mode);
  }
  int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) override {
    return FAKE_NOTE(chn, mode);
  }
};

class RecordingVenc : public IVencWrapper {
 public:
  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream) override {
    return FAKE_NOTE(chn, attr, stream);
  }
  int32_t ko_mpi_venc_destroy_chn(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recvParam) override {
    // The record is noted twice, as bytes and as an address. A test can thus check the content and
    // also whether the caller's own pointer was passed on.
    return FAKE_NOTE_RECORD(recvParam, chn, recvParam);
  }
  int32_t ko_mpi_venc_stop_chn(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status) override {
    return FAKE_NOTE(chn, status);
  }
  int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec) override {
    return FAKE_NOTE(chn, stream, milliSec);
  }
  int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream) override { return FAKE_NOTE(chn, stream); }
  int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* frame, int32_t milliSec) override {
    return FAKE_NOTE(chn, frame, milliSec);
  }
  int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec) override {
    return FAKE_NOTE(chn, frame, milliSec);
  }
  int32_t ko_mpi_venc_get_fd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t ko_mpi_venc_close_fd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* param) override {
    return FAKE_NOTE_RECORD(param, chn, param);
  }
  int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* param) override { return FAKE_NOTE(chn, param); }
  int32_t ko_mpi_venc_request_idr(int32_t chn, ko_bool instant) override { return FAKE_NOTE(chn, instant); }
  int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable) override {
    return FAKE_NOTE(chn, tableType, enable);
  }
  int32_t ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode mode) override { return FAKE_NOTE(chn, mode); }
  int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* mode) override { return FAKE_NOTE(chn, mode); }
  int32_t ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* param) override { return FAKE_NOTE(chn, param); }
  int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* param) override {
    // This operation has no channel, so the record's address is the only argument noted.
    return FAKE_NOTE_RECORD(param, param);
  }
  int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* param) override { return FAKE_NOTE(param); }
  int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame, const ko_img_stream* stream,
                                       int32_t milliSec) override {
    return FAKE_NOTE(chn, frame, stream, milliSec);
  }
  // The parameter records: setters keep the bytes handed in, getters write
  // Patterned bytes over the caller's record.
  int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* attr) override {
    return FAKE_NOTE_RECORD(attr, chn, attr);
  }
  int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* attr) override {
    // The record comes first in this call but last in the journal: for channel 1 and index 2 the
    // arguments are {1, 2, address}. The name is passed in because __func__ inside FakeGet would
    // be "FakeGet".
    return FakeGet(__func__, attr, chn, index);
  }
  int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* param) override {
    return FAKE_NOTE_RECORD(param, chn, param);
  }
  int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* param) override {
    return FakeGet(__func__, param, chn);
  }
  int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* vui) override {
    return FAKE_NOTE_RECORD(vui, chn, vui);
  }
  int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* vui) override { return FakeGet(__func__, vui, chn); }
  int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* vui) override {
    return FAKE_NOTE_RECORD(vui, chn, vui);
  }
  int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* vui) override { return FakeGet(__func__, vui, chn); }
  int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* pred) override {
    return FAKE_NOTE_RECORD(pred, chn, pred);
  }
  int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* pred) override {
    return FakeGet(__func__, pred, chn);
  }
  int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* refresh) override {
    return FAKE_NOTE_RECORD(refresh, chn, refresh);
  }
  int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* refresh) override {
    return FakeGet(__func__, refresh, chn);
  }
  int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval) override { return FAKE_NOTE(chn, interval); }
  int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* attr) override {
    return FAKE_NOTE(chn, attr);
  }
  int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* attr) override { return FAKE_NOTE(chn, attr); }
  int32_t VencWrapperGetPayloadType(int32_t chn) override {
    (void)FAKE_NOTE(chn);
    // The configured result is ignored here: the call is journalled, but the return value is the
    // configured payload type, so setting a failure code does not make this operation fail.
    return g_settings.payloadType;
  }
  int32_t VencWrapperGetRcMode(int32_t chn) override {
    (void)FAKE_NOTE(chn);
    // As with the payload type, the value comes from its own setting and not from the common
    // result.
    return g_settings.rcMode;
  }
  int32_t KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) override {
    return FAKE_NOTE_RECORD(attr, chn);
  }
  int32_t KO_MPI_VENC_DestroyChn(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* param) override {
    return FAKE_NOTE_RECORD(param, chn, param);
  }
  int32_t KO_MPI_VENC_StopRecvFrame(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) override {
    // Noted before the fill, so the journal shows the status record as the export prepared it, not
    // the pattern the caller gets back.
    const int32_t result = FAKE_NOTE_RECORD(status, chn);
    Fill(status);
    return result;
  }
  int32_t KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec) override {
    const int32_t result = FAKE_NOTE_RECORD(stream, chn, milliSec);
    if (stream != nullptr) {
      // The implementation writes everything after the caller's pack array.
      koVENC_PACK_S* const pack = stream->pstPack;
      Fill(stream);
      // Fill has replaced this pointer with pattern bytes, and a caller walking its packs would
      // follow a meaningless address. Only the pointer is put back; the pack entries it refers to
      // are not written.
      stream->pstPack = pack;
    }
    return result;
  }
  int32_t KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream) override {
    return FAKE_NOTE_RECORD(stream, chn);
  }
  int32_t KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec) override {
    return FAKE_NOTE_RECORD(frame, chn, milliSec);
  }
  int32_t KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, const koIMAGE_STREAM_S* stream,
                                     int32_t milliSec) override {
    // Of the two inputs the frame is kept as bytes and the stream as an address, giving the
    // arguments channel, stream address, timeout.
    return FAKE_NOTE_RECORD(frame, chn, stream, milliSec);
  }
  int32_t KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant) override { return FAKE_NOTE(chn, instant); }
  int32_t KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* param) override { return FAKE_NOTE_RECORD(param, param); }
  int32_t KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* param) override { return FAKE_NOTE(param); }
  int32_t KO_MPI_VENC_GetFd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VENC_CloseFd(int32_t chn) override { return FAKE_NOTE(chn); }
  int32_t KO_MPI_VENC_SetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* param) override {
    return FAKE_NOTE_RECORD(param, chn, param);
  }
  int32_t KO_MPI_VENC_SetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* param) override {
    return FAKE_NOTE_RECORD(param, chn);
  }
  int32_t KO_MPI_VENC_GetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* param) override {
    const int32_t result = FAKE_NOTE_RECORD(param, chn);
    Fill(param);
    return result;
  }
  int32_t KO_MPI_VENC_SetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* param) override {
    return FAKE_NOTE(chn, param);
  }
  int32_t KO_MPI_VENC_GetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* param) override {
    // No pattern is written here, unlike in the JPEG and rate control parameter getters, so the
    // caller's tables stay as they were.
    return FAKE_NOTE(chn, param);
  }
  int32_t KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable) override {
    return FAKE_NOTE(chn, tableType, enable);
  }
  int32_t KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E mode) override { return FAKE_NOTE(chn, mode); }
  int32_t KO_MPI_VENC_SetRcParam(int32_t chn, const koVENC_RC_PARAM_S* param) override {
    return FAKE_NOTE_RECORD(param, chn);
  }
  int32_t KO_MPI_VENC_GetRcParam(int32_t chn, koVENC_RC_PARAM_S* param) override {
    const int32_t result = FAKE_NOTE_RECORD(param, chn);
    Fill(param);
    return result;
  }
};

// These operations return unsigned values, so the signed configured result is cast in each of
// them. None writes to its output records: the configured image information does not reach
// KO_MPI_PNG_GetImageInfo, which only notes addresses.
class RecordingPngd : public IPngdWrapper {
 public:
  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) override {
    return static_cast<uint32_t>(FAKE_NOTE_RECORD(attr, chn, attr));
  }
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override { return static_cast<uint32_t>(FAKE_NOTE(chn)); }
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override {
    return static_cast<uint32_t>(FAKE_NOTE(chn, stream, picInfo, milliSec));
  }
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override {
    // The picture comes before the stream, the reverse of KO_MPI_PNGD_SendStream, and the journal
    // follows that order.
    return static_cast<uint32_t>(FAKE_NOTE(chn, picInfo, stream, milliSec));
  }
  uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) override {
    return static_cast<uint32_t>(FAKE_NOTE(stream, imgInfo));
  }
};

// Pointers are noted as addresses only and no output is written, so after a successful canvas
// query the caller's structure still holds what it held before.
class RecordingRegion : public IRegionWrapper {
 public:
  int32_t ko_mpi_rgn_create(uint32_t handle, const ko_rgn_attr* attr) override { return FAKE_NOTE(handle, attr); }
  int32_t ko_mpi_rgn_destroy(uint32_t handle) override { return FAKE_NOTE(handle); }
  int32_t ko_mpi_rgn_attach_to_chn(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* attr) override {
    return FAKE_NOTE(handle, chn, attr);
  }
  int32_t ko_mpi_rgn_detach_from_chn(uint32_t handle, const ko_mpp_chn* chn) override {
    return FAKE_NOTE(handle, chn);
  }
  int32_t ko_mpi_rgn_set_display_attr(uint32_t handle, const ko_mpp_chn* chn, const ko_rgn_chn_attr* attr) override {
    return FAKE_NOTE(handle, chn, attr);
  }
  int32_t ko_mpi_rgn_get_display_attr(uint32_t handle, const ko_mpp_chn* chn, ko_rgn_chn_attr* attr) override {
    return FAKE_NOTE(handle, chn, attr);
  }
  int32_t ko_mpi_rgn_get_canvas_info(uint32_t handle, ko_rgn_canvas_info* info) override {
    return FAKE_NOTE(handle, info);
  }
  int32_t ko_mpi_rgn_update_canvas(uint32_t handle) override { return FAKE_NOTE(handle); }
};

#undef FAKE_NOTE
#undef FAKE_NOTE_RECORD

// Every family gets the fakes (null objects when `empty`); vision and system
// keep their pending answers.
class FakeFactory : public WrapperFactory {
 public:
  // With empty set, each Make function returns a null pointer, which gives a manager whose
  // interfaces are absent rather than present and refusing.
  explicit FakeFactory(bool empty) : empty_(empty) {}

  std::shared_ptr<IVdecWrapper> MakeVdecManager() const override { return Make<IVdecWrapper, RecordingVdec>(); }
  std::shared_ptr<IVencWrapper> MakeVencManager() const override { return Make<IVencWrapper, RecordingVenc>(); }
  std::shared_ptr<IVpcWrapper> MakeVpcManager() const override { return Make<IVpcWrapper, ovra_test::NotSupportedVpcWrapper>(); }
  std::shared_ptr<IPngdWrapper> MakePngdManager() const override { return Make<IPngdWrapper, RecordingPngd>(); }
  std::shared_ptr<ISysWrapper> MakeSysManager() const override { return Make<ISysWrapper, ovra_test::NotSupportedSysWrapper>(); }
  // The Hdc and Dev variants forward to the plain makers, so the same fake types serve whichever
  // set the manager asks for. The journal does not tell which variant was used.
  std::shared_ptr<IVdecWrapper> MakeVdecWrapperHdc() const override { return MakeVdecManager(); }
  std::shared_ptr<IVencWrapper> MakeVencWrapperHdc() const override { return MakeVencManager(); }
  std::shared_ptr<IVpcWrapper> MakeVpcWrapperHdc() const override { return MakeVpcManager(); }
  std::shared_ptr<IPngdWrapper> MakePngdWrapperHdc() const override { return MakePngdManager(); }
  std::shared_ptr<ISysWrapper> MakeSysWrapperHdc() const override { return MakeSysManager(); }
  std::shared_ptr<IVdecWrapper> MakeVdecWrapperDev() const override { return MakeVdecManager(); }
  std::shared_ptr<IVencWrapper> MakeVencWrapperDev() const override { return MakeVencManager(); }
  std::shared_ptr<IVpcWrapper> MakeVpcWrapperDev() const override { return MakeVpcManager(); }
  std::shared_ptr<IPngdWrapper> MakePngdWrapperDev() const override { return MakePngdManager(); }
  std::shared_ptr<ISysWrapper> MakeSysWrapperDev() const override { return MakeSysManager(); }
  std::shared_ptr<IRegionWrapper> MakeRegionWrapperDev() const override {
    return Make<IRegionWrapper, RecordingRegion>();
  }

 private:
  template <typename Interface, typename Fake>
  std::shared_ptr<Interface> Make() const {
    if (empty_) return nullptr;
    // Each call builds a new object. The recording fakes hold no state of their own, so entries
    // from different instances land in the same journal in call order.
    return std::make_shared<Fake>();
  }

  bool empty_;
};

}  // namespace

// Gives a test an encoder fake without a factory or manager; it uses the same journal and settings
// as the installed ones.
std::shared_ptr<ovra::IVencWrapper> MakeRecordingVenc() { return std::make_shared<RecordingVenc>(); }

// Returns a copy made under the lock, so a caller can walk it while further calls are being noted.
std::vector<FakeCall> Journal() {
  std::lock_guard<std::mutex> lock(g_journalMutex);
  return g_journal;
}

std::vector<std::string> JournalNames() {
  std::vector<std::string> names;
  // Walks the copy from Journal and takes no lock here: the mutex is not recursive, and holding it
  // across that call would deadlock.
  for (const FakeCall& call : Journal()) names.push_back(call.name);
  return names;
}

void ClearJournal() {
  std::lock_guard<std::mutex> lock(g_journalMutex);
  g_journal.clear();
}

// A live reference: a change applies to the calls that follow, until the next SetUp restores the
// defaults.
FakeConfig& FakeSettings() { return g_settings; }

std::vector<uint8_t> ApplyRuns(std::vector<uint8_t> base, const std::vector<uint8_t>& source,
                               const std::vector<ByteRun>& runs) {
  for (const ByteRun& run : runs) {
    for (size_t i = 0; i < run.length; ++i) {
      // A negative from writes zeros. With base {1,2,3,4} and source {9,8,7}, a run with to 1,
      // from 0 and length 2 gives {1,9,8,4}, and one with to 3, from -1 and length 1 then gives
      // {1,9,8,0}. Later runs win where targets overlap, and at() throws std::out_of_range for an
      // index outside either vector.
      base.at(run.to + i) = run.from < 0 ? 0 : source.at(static_cast<size_t>(run.from) + i);
    }
  }
  return base;
}

void CodecApiTest::SetUp() {
  SimTest::SetUp();
  // Saved before the test can switch chips, so that TearDown can put it back. No fakes are in
  // place yet; a test chooses them with one of the Use functions.
  config_ = taven_sim::GetConfig();
  ClearJournal();
  g_settings = FakeConfig{};
}

void CodecApiTest::TearDown() {
  // The scope was built on *manager_, so it has to end before the manager is destroyed.
  scope_.reset();
  manager_.reset();
  taven_sim::SetConfig(config_);
  // Runs after the configuration is restored, so the platform information is initialised from the
  // restored values and not from the chip this test used.
  EXPECT_EQ(ovra::PlatformInfo::Instance().InitPara(), 0);
  SimTest::TearDown();
}

void CodecApiTest::Install(bool withFakes) {
  // The flag is inverted, as the factory asks whether to be empty. The assignment destroys any
  // previous manager, so callers must have ended the scope on it already.
  manager_ = std::make_unique<ovra::OvraWrapperManager>(std::make_shared<FakeFactory>(!withFakes));
  manager_->InitOvraWrapper();
  scope_ = std::make_unique<ovra::ScopedExportManager>(*manager_);
  // Clearing comes last, which drops whatever the initialisation above logged or journalled.
  taven_sim::ResetCaptures();
  ClearJournal();
}

void CodecApiTest::UseFakes(uint32_t chipType, uint32_t runMode) {
  // Ending the old scope first matters twice: Install is about to destroy the manager it refers
  // to, and assigning a new scope over a live one would construct the second before ending the
  // first.
  scope_.reset();
  // The chip is switched before Install, so the new manager is initialised under the requested
  // chip type and run mode.
  UseChip(chipType, runMode);
  Install(true);
}

// Follows the same order as UseFakes, with the run mode fixed at 1 and a factory that hands out
// null interfaces.
void CodecApiTest::UseNoInterfaces(uint32_t chipType) {
  scope_.reset();
  UseChip(chipType, 1);
  Install(false);
}

void CodecApiTest::UseLibraryFamily(uint32_t chipType) {
  scope_.reset();
  // No replacement is installed, so with the scope gone the exports are back on the manager that
  // was in place before it.
  manager_.reset();
  UseChip(chipType, 1);
  ClearJournal();
}

}  // namespace ovra_test
