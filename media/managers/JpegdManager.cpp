/*
 * Checks the arguments of the JPEG decoding calls and passes them to one JpegdProcessor, which is
 * obtained at construction and does the real work. Channel calls go through ForChannel, stream
 * queries through CheckStreamQuery, and both refuse when there is no processor. The two decode
 * calls, ko_mpi_vdec_send_stream and ko_mpi_jpegd_decode_for_tvl, parse the stream first, check
 * the output buffer against the result, try the engine and may then turn to software decoding. The
 * parse can leave a host copy of the stream in the parse record, which these two calls must free
 * on every way out.
 */
#include "managers/JpegdManager.h"

#include <cstring>

#include "base/OnUnwind.h"
#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "engine/MemUsable.h"
#include "managers/ManagerRefusal.h"

namespace ovra {

namespace {

using Ovra::Jpegd::JpegdInfo;
using Ovra::Jpegd::JpegdProcessor;

constexpr const char* kTag = "JPEGD";
constexpr uint32_t kJpegPayload = 26;
// The lowest wait accepted: -1 passes, -2 is refused.
constexpr int32_t kLongestWait = -1;

// The processor and the refusal helpers answer unsigned codes while most of the interface answers
// signed ones; the conversion keeps the 32 bits, so a code with its top bit set reads as negative.
int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

// Copies the bits, so that a format outside the enumeration can be carried and logged as it came.
uint32_t PixelBits(const ko_pixel_format& format) {
  uint32_t bits = 0;
  std::memcpy(&bits, &format, sizeof(bits));
  return bits;
}

void SetPixelBits(ko_pixel_format& format, uint32_t bits) { std::memcpy(&format, &bits, sizeof(bits)); }

// A payload type a caller may fill with any 32-bit value, as raw bits.
uint32_t PayloadBits(const ko_payload_type& type) {
  uint32_t bits = 0;
  std::memcpy(&bits, &type, sizeof(bits));
  return bits;
}

// A parse record before the parse: zero, raw format not yet known.
JpegdInfo FreshParseRecord() {
  // Starting from zero matters because the decode calls pass hostStreamBuf to FreeStreamBufMem
  // even when the parse fails early.
  JpegdInfo info{};
  info.rawFormat = Ovra::Jpegd::kRawFormatUnknown;
  return info;
}

// Logs and reports the refusal at the caller's site and returns the code to hand on. The temporary
// DecimalText lives until RefuseValue returns, so its text must not be kept longer.
uint32_t RefuseStreamLength(const log::CallSite& site, uint32_t len) {
  return RefuseValue(site, kTag, DecimalText(len).text, "stream length", ERR_VDEC_ILLEGAL_PARAM,
                     "stream->len[%u] should be > 0", len);
}

uint32_t RefuseTimeout(const log::CallSite& site, int32_t milliSec) {
  return RefuseValue(site, kTag, DecimalText(milliSec).text, "milli_sec", ERR_VDEC_ILLEGAL_PARAM,
                     "milli_sec[%d] should be >= -1", milliSec);
}

}  // namespace

// Uses the processor that JpegdProcessor::Instance gives; the other constructor lets a caller
// supply a different one.
JpegdManager::JpegdManager() : JpegdManager(&JpegdProcessor::Instance) {}

// An empty maker, one that answers null and one that throws all end the same way, with processor_
// null. The exception is not passed on; the failure shows at the first operation.
JpegdManager::JpegdManager(const ProcessorMaker& makeProcessor) {
  try {
    if (makeProcessor) processor_ = makeProcessor();
  } catch (...) {
    // No processor: every operation answers the processor check.
    processor_.reset();
  }
}

JpegdManager::~JpegdManager() = default;

// Writes its own log line and report. The callers that add a second line do so to name the channel
// or the query.
uint32_t JpegdManager::CheckJpegdProcessor() const {
  if (processor_ != nullptr) return 0;
  OVRA_TLOGE_REPORT(kTag, "jpegd processor is null");
  return ERR_VDEC_SYS_ERROR;
}

// Runs the call at once with the processor, or answers ERR_VDEC_SYS_ERROR without running it.
// Callers test their pointers first, so a null argument is reported as such even when the
// processor is missing. The channel number is used here for the log alone; its range is not
// checked before the processor gets it.
template <typename Call>
int32_t JpegdManager::ForChannel(const log::CallSite& site, int32_t chn, Call&& call) {
  const uint32_t ret = CheckJpegdProcessor();
  if (ret != 0) {
    OVRA_TLOGE_AT_T(site, kTag, "[chn:%d] Check Jpegd Processor is null!\n", chn);
    return Code(ret);
  }
  return call(*processor_);
}

// The attributes must be present, but their content is not read. The false passed to CreateChn is
// what sets this channel apart from the one made by ko_mpi_jpegd_create_chn_for_tvl.
int32_t JpegdManager::ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr) {
  if (attr == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "attr", ERR_VDEC_NULL_PTR));
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.CreateChn(chn, false)); });
}

// The channel number is read through the pointer, so chn must not be null; the attributes are
// ignored and may be.
int32_t JpegdManager::ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr*) {
  if (chn == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "chn", ERR_VDEC_NULL_PTR));
  return ForChannel(OVRA_CALL_SITE, *chn, [&](JpegdProcessor& p) { return Code(p.CreateChn(*chn, true)); });
}

// Both kinds of channel are destroyed in the same way, so the plain call serves here too.
int32_t JpegdManager::ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) { return ko_mpi_vdec_destroy_chn(chn); }

int32_t JpegdManager::ko_mpi_vdec_destroy_chn(int32_t chn) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.DestroyChn(chn)); });
}

int32_t JpegdManager::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.SetJpegdPrecisionMode(chn, mode)); });
}

int32_t JpegdManager::ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.SetPerfInterval(chn, interval)); });
}

// The processor's answer is returned without Code. A missing processor answers its error code
// through the same return value, so the caller has to tell the two apart.
int32_t JpegdManager::ko_mpi_vdec_get_fd(int32_t chn) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return p.GetFd(chn); });
}

// Answers 0 whenever there is a processor; nothing that CloseFd may answer is passed on.
int32_t JpegdManager::ko_mpi_vdec_close_fd(int32_t chn) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) {
    p.CloseFd(chn);
    return 0;
  });
}

int32_t JpegdManager::ko_mpi_vdec_start_recv_stream(int32_t chn) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.StartRecvStream(chn)); });
}

int32_t JpegdManager::ko_mpi_vdec_stop_recv_stream(int32_t chn) {
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) { return Code(p.StopRecvStream(chn)); });
}

// Concerns the device and not a channel, so it does the processor check itself instead of going
// through ForChannel.
int32_t JpegdManager::InitJpegd(int32_t devId) {
  const uint32_t ret = CheckJpegdProcessor();
  if (ret != 0) return Code(ret);
  return Code(processor_->Init(devId));
}

// The type is tested before the pointer, so a wrong type with a null record answers
// ERR_VDEC_NOT_SUPPORT. The processor's answer and the refusal codes share the one unsigned return
// value.
uint32_t JpegdManager::ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr) {
  const uint32_t payload = PayloadBits(type);
  if (payload != kJpegPayload) {
    OVRA_TLOGE_T(kTag, "Unsupport enImgType:%u !\n", payload);
    return ERR_VDEC_NOT_SUPPORT;
  }
  if (bufAttr == nullptr) return RefuseNull(OVRA_CALL_SITE, kTag, "buf_attr", ERR_VDEC_NULL_PTR);
  const uint32_t ret = CheckJpegdProcessor();
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "Check Jpegd Processor is null!\n");
    return ret;
  }
  return processor_->GetPicBufSize(*bufAttr);
}

// Tests the stream, its address, its length, the output record and the processor, in that order,
// and answers for the first that fails. A 0 promises that processor_ is not null, which the
// callers rely on when they use it. The bridge flag changes the log text and nothing else.
uint32_t JpegdManager::CheckStreamQuery(const log::CallSite& site, const ko_vdec_stream* stream, const void* out,
                                        const char* outName, bool bridge) const {
  if (stream == nullptr) return RefuseNull(site, kTag, "stream", ERR_VDEC_NULL_PTR);
  if (stream->addr == 0) return RefuseNull(site, kTag, "stream->addr: input stream addr", ERR_VDEC_NULL_PTR);
  if (stream->len == 0) return RefuseStreamLength(site, stream->len);
  if (out == nullptr) return RefuseNull(site, kTag, outName, ERR_VDEC_NULL_PTR);
  const uint32_t ret = CheckJpegdProcessor();
  if (ret == 0) return 0;
  if (bridge) {
    OVRA_TLOGE_AT_T(site, kTag, "Jpegd Processor is null!\n");
  } else {
    OVRA_TLOGE_AT_T(site, kTag, "Check Jpegd Processor is null!\n");
  }
  return ret;
}

int32_t JpegdManager::ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream,
                                                 ko_img_info* imgInfo) {
  // Only this query looks at the payload type; the two queries for tvl below ignore theirs.
  const uint32_t payload = PayloadBits(type);
  if (payload != kJpegPayload) {
    OVRA_TLOGE_T(kTag, "Unsupport enImgType:%u !\n", payload);
    return Code(ERR_VDEC_NOT_SUPPORT);
  }
  const uint32_t ret = CheckStreamQuery(OVRA_CALL_SITE, stream, imgInfo, "img_info", false);
  return ret != 0 ? Code(ret) : Code(processor_->GetImageInfo(stream, imgInfo));
}

// The bridge's entry points refused null records already; the checks stay
// for callers of the interface itself.
int32_t JpegdManager::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type, const ko_vdec_stream* stream,
                                                         ko_img_info* imgInfo, int32_t* components) {
  // The components pointer is not tested here; it goes to the processor as given.
  const uint32_t ret = CheckStreamQuery(OVRA_CALL_SITE, stream, imgInfo, "img_info", true);
  return ret != 0 ? Code(ret) : Code(processor_->GetImageInfoForTvl(stream, imgInfo, components));
}

int32_t JpegdManager::ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type, const ko_vdec_stream* stream,
                                                           ko_pic_info* picInfo) {
  const uint32_t ret = CheckStreamQuery(OVRA_CALL_SITE, stream, picInfo, "pic_info", true);
  return ret != 0 ? Code(ret) : Code(processor_->GetPicBufSizeForTvl(stream, picInfo));
}

// The supplement has to be given although it is neither filled nor passed on. GetResult receives
// the frame and stream records and the wait.
int32_t JpegdManager::ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo,
                                            ko_vdec_supplement_info* supplement, ko_vdec_stream* stream,
                                            int32_t milliSec) {
  if (frameInfo == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "frame_info", ERR_VDEC_NULL_PTR));
  if (supplement == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "supplement", ERR_VDEC_NULL_PTR));
  if (stream == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "stream", ERR_VDEC_NULL_PTR));
  if (milliSec < kLongestWait) return Code(RefuseTimeout(OVRA_CALL_SITE, milliSec));
  return ForChannel(OVRA_CALL_SITE, chn,
                    [&](JpegdProcessor& p) { return Code(p.GetResult(chn, frameInfo, stream, milliSec)); });
}

// Past the two checks the answer is 0; what the caller learns is in the status record.
int32_t JpegdManager::ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status) {
  if (status == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "status", ERR_VDEC_NULL_PTR));
  return ForChannel(OVRA_CALL_SITE, chn, [&](JpegdProcessor& p) {
    p.QueryStatus(chn, *status);
    return 0;
  });
}

// Runs from the cheap tests to the memory checks, so that CheckMemUsable gets addresses and
// lengths that are not 0. A 0 also promises that pic is not null, which ko_mpi_vdec_send_stream
// needs before it copies the record.
uint32_t JpegdManager::CheckJpegdParam(const ko_vdec_stream& stream, const ko_vdec_pic_info* pic,
                                       int32_t milliSec) const {
  if (stream.addr == 0) return RefuseNull(OVRA_CALL_SITE, kTag, "stream->addr: input stream addr", ERR_VDEC_NULL_PTR);
  if (stream.len == 0) return RefuseStreamLength(OVRA_CALL_SITE, stream.len);
  if (milliSec < kLongestWait) return RefuseTimeout(OVRA_CALL_SITE, milliSec);
  if (pic == nullptr) return RefuseNull(OVRA_CALL_SITE, kTag, "vdec_pic_info", ERR_VDEC_NULL_PTR);
  if (pic->vir_addr == 0) {
    return RefuseNull(OVRA_CALL_SITE, kTag, "vdec_pic_info->vir_addr: output YUV data addr", ERR_VDEC_NULL_PTR);
  }
  if (pic->buffer_size == 0) {
    return RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(pic->buffer_size).text, "output buffer size",
                       ERR_VDEC_ILLEGAL_PARAM, "vdec_pic_info->buffer_size[%u] should be > 0", pic->buffer_size);
  }
  // On the device every range is usable.
  if (PlatformInfo::Instance().GetRunMode() == kRunModeDevice) return 0;
  // Both memory checks cover the whole range, address and length together, not just its first
  // byte.
  if (!Ovra::CheckMemUsable(stream.addr, stream.len)) {
    return RefuseValue(OVRA_CALL_SITE, kTag, "0", "stream->addr", ERR_VDEC_BADADDR, "%s", "input stream addr invalid");
  }
  if (!Ovra::CheckMemUsable(pic->vir_addr, pic->buffer_size)) {
    return RefuseValue(OVRA_CALL_SITE, kTag, "0", "vdec_pic_info->vir_addr", ERR_VDEC_BADADDR, "%s",
                       "output YUV data addr invalid");
  }
  return 0;
}

int32_t JpegdManager::ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream,
                                              const ko_vdec_pic_info* vdecPicInfo, int32_t milliSec) {
  if (stream == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "stream", ERR_VDEC_NULL_PTR));
  // Answered before the other checks, so an end marker may come without address, length or
  // picture. Nothing reaches the processor, and a value other than 1 is treated as a stream to
  // decode.
  if (stream->end_of_stream == 1) {
    OVRA_TLOGI_T(kTag, "stream.end_of_stream is true!\n");
    return 0;
  }
  uint32_t ret = CheckJpegdParam(*stream, vdecPicInfo, milliSec);
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "[chn:%d] Check Jpegd Param fail!\n", chn);
    return Code(ret);
  }
  ret = CheckJpegdProcessor();
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "[chn:%d] Check Jpegd Processor is null!\n", chn);
    return Code(ret);
  }
  JpegdProcessor& processor = *processor_;
  // The launches take a writable description; the caller's stays as given.
  ko_vdec_pic_info pic = *vdecPicInfo;
  // Declared before the guard below, which refers to it, so that it still exists when the guard is
  // destroyed.
  JpegdInfo info = FreshParseRecord();
  // Meant for exits by exception. Each ordinary return after the parse frees the copy itself, so a
  // new return added here needs its own FreeStreamBufMem.
  const OnUnwind freeCopy([&] { processor.FreeStreamBufMem(info.hostStreamBuf); });
  ret = processor.ParseStream(*stream, info);
  if (ret != 0) {
    processor.FreeStreamBufMem(info.hostStreamBuf);
    OVRA_TLOGE_T(kTag, "parse stream failed!\n");
    return Code(ret);
  }
  // Has to follow the parse, because it checks the caller's picture description against what the
  // stream turned out to hold.
  ret = processor.ParameterCheck(pic, info);
  if (ret != 0) {
    processor.FreeStreamBufMem(info.hostStreamBuf);
    OVRA_TLOGE_T(kTag, "parameter check failed!\n");
    return Code(ret);
  }
  // The engine is skipped when the record already asks for software. Otherwise its answer is final
  // on success, on ERR_VDEC_ILLEGAL_PARAM or when its entries may still run; any other failure
  // goes on to the software decode below.
  if (info.needSoftDecode == 0) {
    ret = processor.LaunchTask(chn, stream, &pic, info, milliSec);
    // After the engine's -2 that came once the entries were queued they
    // run: a software decode could write the same buffer.
    if (ret == 0 || ret == ERR_VDEC_ILLEGAL_PARAM || info.entriesMayRun != 0) {
      processor.FreeStreamBufMem(info.hostStreamBuf);
      return Code(ret);
    }
  }
  // Set here as well for a stream the engine failed on, so that the record tells the software path
  // which way is being taken.
  info.needSoftDecode = 1;
  ret = processor.LaunchSoftTask(chn, *stream, pic, info, milliSec);
  // The copy is freed whether or not the software launch succeeded, and not before, since the
  // launch is given the record that holds it.
  processor.FreeStreamBufMem(info.hostStreamBuf);
  return Code(ret);
}

// The four offsets are set to 0 because the source record supplies none.
void JpegdManager::KoPicInfo2JpegdPicInfo(const ko_pic_info& in, ko_vdec_pic_info& out) {
  out.width = in.picture_width;
  out.height = in.picture_height;
  out.width_stride = in.picture_width_stride;
  out.height_stride = in.picture_height_stride;
  SetPixelBits(out.pixel_format, PixelBits(in.picture_format));
  out.buffer_size = in.picture_buffer_size;
  out.vir_addr = in.picture_address;
  out.offset_top = 0;
  out.offset_bottom = 0;
  out.offset_left = 0;
  out.offset_right = 0;
}

// The address is not written back, so the caller's record keeps the one it came with.
void JpegdManager::JpegdPicInfo2KoPicInfo(const ko_vdec_pic_info& in, ko_pic_info& out) {
  out.picture_width = in.width;
  out.picture_height = in.height;
  out.picture_width_stride = in.width_stride;
  out.picture_height_stride = in.height_stride;
  SetPixelBits(out.picture_format, PixelBits(in.pixel_format));
  out.picture_buffer_size = in.buffer_size;
  OVRA_TLOGI_T(kTag,
               "width = %u, height = %u, width_stride = %u, height_stride = %u, pixel_format = %d, buffer_size = "
               "%u!\n",
               in.width, in.height, in.width_stride, in.height_stride, static_cast<int32_t>(PixelBits(in.pixel_format)),
               in.buffer_size);
}

// Takes no wait, and its records differ from those of ko_mpi_vdec_send_stream: the picture comes
// in as ko_pic_info, is converted for the processor and is converted back at the end.
int32_t JpegdManager::ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* imgStream,
                                                  ko_pic_info* outPicInfo, void* rtStream) {
  if (imgStream == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "img_stream", ERR_VDEC_NULL_PTR));
  if (outPicInfo == nullptr) return Code(RefuseNull(OVRA_CALL_SITE, kTag, "out_pic_info", ERR_VDEC_NULL_PTR));
  if (imgStream->device_addr == 0) {
    return Code(RefuseNull(OVRA_CALL_SITE, kTag, "img_stream->device_addr: input stream addr", ERR_VDEC_NULL_PTR));
  }
  if (imgStream->device_data_len == 0) {
    return Code(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(imgStream->device_data_len).text, "stream length",
                            ERR_VDEC_ILLEGAL_PARAM, "img_stream->device_data_len[%u] should be > 0",
                            imgStream->device_data_len));
  }
  if (outPicInfo->picture_address == 0) {
    return Code(RefuseNull(OVRA_CALL_SITE, kTag, "out_pic_info->picture_address: output YUV data addr",
                           ERR_VDEC_NULL_PTR));
  }
  if (outPicInfo->picture_buffer_size == 0) {
    return Code(RefuseValue(OVRA_CALL_SITE, kTag, DecimalText(outPicInfo->picture_buffer_size).text,
                            "output buffer size", ERR_VDEC_ILLEGAL_PARAM,
                            "out_pic_info->picture_buffer_size[%u] should be > 0", outPicInfo->picture_buffer_size));
  }
  // Comes after the argument checks, so a bad argument is reported as such even when there is no
  // processor.
  uint32_t ret = CheckJpegdProcessor();
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "[chn:%d] Check Jpegd Processor is null!\n", chn);
    return Code(ret);
  }
  JpegdProcessor& processor = *processor_;
  ko_vdec_pic_info pic{};
  KoPicInfo2JpegdPicInfo(*outPicInfo, pic);
  // Made for the parse, which wants a ko_vdec_stream; just the address and length are filled. The
  // launches get the caller's own record instead.
  ko_vdec_stream stream{};
  stream.addr = imgStream->device_addr;
  stream.len = imgStream->device_data_len;
  JpegdInfo info = FreshParseRecord();
  // As in ko_mpi_vdec_send_stream, this is for exceptions; the returns below free the copy
  // themselves.
  const OnUnwind freeCopy([&] { processor.FreeStreamBufMem(info.hostStreamBuf); });
  ret = processor.ParseStream(stream, info);
  if (ret != 0) {
    processor.FreeStreamBufMem(info.hostStreamBuf);
    OVRA_TLOGE_T(kTag, "parse stream failed!\n");
    return Code(ret);
  }
  // The decode writes as much as the picture needs: a buffer smaller than
  // that is refused before anything is launched.
  ret = processor.ParameterCheckForBufSize(OVRA_CALL_SITE, pic, info);
  if (ret != 0) {
    processor.FreeStreamBufMem(info.hostStreamBuf);
    return Code(ret);
  }
  // Starts as a failure so that skipping the engine leads into the software branch: with
  // needSoftDecode at 1 the launch is passed over, ret stays non-zero and the next test holds.
  ret = ERR_VDEC_SYS_ERROR;
  if (info.needSoftDecode == 0) ret = processor.LaunchTaskForTvl(chn, imgStream, &pic, info, rtStream);
  if (ret != 0) {
    info.needSoftDecode = 1;
    ret = processor.LaunchSoftTaskForTvl(chn, imgStream, &pic, info, rtStream);
  }
  processor.FreeStreamBufMem(info.hostStreamBuf);
  // Done after the launches whatever they answered, so the caller's record is updated even when
  // the decode failed. The earlier returns leave it as it was.
  JpegdPicInfo2KoPicInfo(pic, *outPicInfo);
  return Code(ret);
}

}  // namespace ovra
